import { flushPromises } from '@vue/test-utils'
import { afterEach, expect, test, vi } from 'vitest'
import App from '../src/App.vue'
import { click } from './dom'
import { fakeEntry, keepBoxes, mountWith, spyDialogs } from './fake'

afterEach(() => {
  vi.restoreAllMocks()
  document.body.innerHTML = ''
})

test('a visit to the settings keeps the main view as it was; the settings are made afresh each time', async () => {
  spyDialogs()
  const fake = fakeEntry({
    list_recipes: () => [],
    preview_rename: () => ({ items: [], conflicts: 0, errors: [] }),
    'plugin:app|version': () => '1.1.2',
    is_portable_mode: () => false,
    get_config: () => ({ general: { theme: 'dark', language: 'zh-CN', auto_start: false }, rules: { rules: [] }, image: {} }),
    list_watchers: () => [],
  })
  const w = await mountWith(App, fake)
  fake.emit('tolvik://drag-drop', { paths: ['/a/1.txt'] })
  await flushPromises()
  await click(w, '+ 插入')
  await click(w, '完成')
  const nav = (text: string) => w.findAll('.nav').find((b) => b.text().includes(text))!
  for (let visit = 1; visit <= 2; visit++) {
    await nav('设置').trigger('click')
    await flushPromises()
    expect(w.find('.nav.active').text()).toContain('设置')
    expect(w.find('.settings-view').exists()).toBe(true)
    // a drop while the settings are shown changes nothing unseen
    fake.emit('tolvik://drag-drop', { paths: ['/a/2.txt'] })
    await nav('主界面').trigger('click')
    await flushPromises()
    expect(w.findAll('.file-list .file-row')).toHaveLength(1)
    expect(w.findAll('.item')).toHaveLength(1)
  }
  expect(fake.names().filter((n) => n === 'get_config')).toHaveLength(2)
})

test('an alert of any view is the page\'s own box, modal over the page', async () => {
  keepBoxes()
  const fake = fakeEntry({ list_recipes: () => [] })
  const w = await mountWith(App, fake)
  window.alert('配方已导出到: /x')
  await flushPromises()
  expect(w.find('.box-overlay').exists()).toBe(true)
  expect(w.find('.box-head').text()).toBe('拓序客')
  expect(w.find('.box-text').text()).toBe('配方已导出到: /x')
  expect(document.activeElement?.textContent).toBe('确定')
  await w.find('.box-overlay').trigger('keydown', { key: 'Escape' })
  expect(w.find('.box-overlay').exists()).toBe(false)
})
