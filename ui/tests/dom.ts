// What the component tests do as a user would: find a button by its text and click it, and use
// the page's own choice fields.
import { flushPromises, type VueWrapper } from '@vue/test-utils'

type Found = ReturnType<VueWrapper['find']>

/** The button whose text is `text`; fails naming the buttons there are. */
export function button(w: VueWrapper, text: string) {
  const b = w.findAll('button').find((x) => x.text() === text)
  if (!b) throw new Error(`no button ${text}: ${w.findAll('button').map((x) => x.text())}`)
  return b
}

/** Clicks the button whose text is `text` and lets what it started settle. */
export async function click(w: VueWrapper, text: string) {
  await button(w, text).trigger('click')
  await flushPromises()
}

// The page's own choice fields: the texts of the open list, and a choice picked by index.
export async function optionsOf(field: Found) {
  await field.find('.select-button').trigger('click')
  const texts = field.findAll('li').map((o) => o.text())
  await field.find('.select-button').trigger('click')
  return texts
}
export async function choose(field: Found, index: number) {
  await field.find('.select-button').trigger('click')
  await field.findAll('li')[index].trigger('mousedown')
}
