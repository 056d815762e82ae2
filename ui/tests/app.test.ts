import { flushPromises } from '@vue/test-utils'
import { afterEach, expect, test, vi } from 'vitest'
import App from '../src/App.vue'
import { fakeEntry, mountWith, spyDialogs } from './fake'

afterEach(() => {
  vi.restoreAllMocks()
  document.body.innerHTML = ''
})

test('each view is created afresh when chosen: the file list is empty after a visit to the settings', async () => {
  spyDialogs()
  const fake = fakeEntry({
    list_recipes: () => [],
    'plugin:app|version': () => '1.1.2',
    is_portable_mode: () => false,
    get_config: () => ({ general: { theme: 'dark', language: 'zh-CN', auto_start: false }, rules: { rules: [] }, image: {} }),
    list_watchers: () => [],
  })
  const w = await mountWith(App, fake)
  fake.emit('tolvik://drag-drop', { paths: ['/a/1.txt'] })
  await flushPromises()
  expect(w.findAll('.file-row')).toHaveLength(1)
  const nav = (text: string) => w.findAll('.nav').find((b) => b.text().includes(text))!
  await nav('设置').trigger('click')
  await flushPromises()
  expect(w.find('.nav.active').text()).toContain('设置')
  expect(w.find('.main-view').exists()).toBe(false)
  expect(fake.listenerCount()).toBe(0)
  await nav('主界面').trigger('click')
  await flushPromises()
  expect(w.findAll('.file-row')).toHaveLength(0)
  expect(fake.names().filter((n) => n === 'list_recipes')).toHaveLength(3)
})
