// The page's own choice field by keyboard: arrows move the choice, Enter opens the list and
// picks, Escape closes it unchanged, Tab leaves it.
import { mount } from '@vue/test-utils'
import { afterEach, expect, test } from 'vitest'
import { defineComponent, h, ref } from 'vue'
import SelectField from '../src/components/SelectField.vue'

afterEach(() => (document.body.innerHTML = ''))

const CHOICES = ['a', 'b', 'c'].map((v) => ({ value: v, text: v.toUpperCase() }))

function field(start: string) {
  const value = ref<unknown>(start)
  const Host = defineComponent(() => () =>
    h(SelectField, { choices: CHOICES, modelValue: value.value, 'onUpdate:modelValue': (v: unknown) => (value.value = v) }),
  )
  const w = mount(Host, { attachTo: document.body })
  return { w, value }
}

test.each([
  ['Down moves to the next choice', 'a', [['field', 'ArrowDown']], 'b', false],
  ['Up stops at the first', 'a', [['field', 'ArrowUp']], 'a', false],
  ['Enter opens, Down and Enter pick', 'a', [['field', 'Enter'], ['list', 'ArrowDown'], ['list', 'Enter']], 'b', false],
  ['End picks the last', 'a', [['field', 'Enter'], ['list', 'End'], ['list', 'Enter']], 'c', false],
  ['Escape closes with no change', 'b', [['field', 'Enter'], ['list', 'Home'], ['list', 'Escape']], 'b', false],
  ['Alt+Down opens the list', 'a', [['field', 'ArrowDown', true]], 'a', true],
] as [string, string, [string, string, boolean?][], string, boolean][])('%s', async (_, start, keys, after, open) => {
  const { w, value } = field(start)
  ;(w.find('.select-button').element as HTMLElement).focus()
  for (const [where, key, altKey] of keys) {
    const target = where === 'field' ? w.find('.select-button') : w.find('.select-list')
    // A button's Enter is its click, as the engine makes it.
    if (where === 'field' && key === 'Enter') await target.trigger('click')
    else await target.trigger('keydown', { key, altKey: altKey ?? false })
  }
  expect(value.value).toBe(after)
  expect(w.find('.select-list').exists()).toBe(open)
  if (!open) expect(document.activeElement).toBe(w.find('.select-button').element)
})
