// The page in English: every text it shows comes from the English table, and the core's known
// texts are shown in English too; what the user named (files, recipes) stays as it is.
import { flushPromises, type VueWrapper } from '@vue/test-utils'
import { afterEach, beforeEach, expect, test, vi } from 'vitest'
import App from '../src/App.vue'
import { setLanguage } from '../src/i18n'
import { ITEM_TYPES } from '../src/support/chain'
import PreviewPanel from '../src/components/PreviewPanel.vue'
import { click } from './dom'
import { fakeEntry, mountWith, spyDialogs } from './fake'

const CJK = /[\u3000-\u303f\u4e00-\u9fff\uff00-\uffef]/
const chinese = (w: VueWrapper) => {
  const found: string[] = []
  const walk = document.createTreeWalker(w.element, NodeFilter.SHOW_TEXT)
  for (let n = walk.nextNode(); n; n = walk.nextNode()) if (CJK.test(n.textContent ?? '')) found.push(n.textContent!.trim())
  for (const el of w.element.querySelectorAll('[placeholder], [title]'))
    for (const a of ['placeholder', 'title']) if (CJK.test(el.getAttribute(a) ?? '')) found.push(el.getAttribute(a)!)
  return found
}

let dialogs: ReturnType<typeof spyDialogs>
beforeEach(() => {
  dialogs = spyDialogs()
  setLanguage('en')
})
afterEach(() => {
  setLanguage('zh-CN')
  vi.restoreAllMocks()
  document.body.innerHTML = ''
})

test('every view, tab, editor dialog and empty hint reads in English', async () => {
  const fake = fakeEntry({
    list_recipes: () => [],
    preview_rename: () => ({ items: [], conflicts: 0, errors: [] }),
    'plugin:app|version': () => '1.1.2',
    is_portable_mode: () => false,
    get_config: () => ({ general: { theme: 'dark', language: 'en', auto_start: false }, rules: { rules: [] }, image: {} }),
    list_watchers: () => [{ id: 'w', directory: '/in', recipe_name: '', active: true }],
    list_undo: () => [],
  })
  const w = await mountWith(App, fake)
  expect(chinese(w)).toEqual([])
  for (const section of ['Rename rules', 'Images', 'File operations']) {
    await click(w, section)
    expect(chinese(w)).toEqual([])
    for (const type of ITEM_TYPES.filter((t) => t.button.startsWith('+') && w.text().includes(t.button))) {
      await click(w, type.button)
      expect(chinese(w), type.type).toEqual([])
      await click(w, 'Done')
    }
  }
  await click(w, 'Recipes')
  expect(chinese(w)).toEqual([])
  await click(w, 'Undo')
  expect(dialogs.alerts()).toEqual(['There is nothing to undo'])
  await w.findAll('.nav')[1].trigger('click')
  await flushPromises()
  for (const tab of ['General', 'Folder watchers', 'About']) {
    await click(w, tab)
    // the language choice names each language in its own
    expect(chinese(w).filter((t) => t !== '简体中文'), tab).toEqual([])
  }
})

test("the core's reasons in a preview and in results read in English", async () => {
  const w = await mountWith(PreviewPanel, fakeEntry(), {
    section: 'rename',
    previewData: {
      items: [{ original_name: '照片.jpg', new_name: '照片?.jpg', conflict: false, error: '文件名包含非法字符' }],
      conflicts: 0,
      errors: ['照片?.jpg: 目标名包含非法字符'],
    },
    imageResults: [],
    fileOpResults: [],
  })
  expect(w.text()).toContain('The name holds characters a file name cannot have')
  expect(w.text()).toContain('照片?.jpg: the new name holds characters a file name cannot have')
  await w.setProps({
    section: 'file',
    fileOpResults: [{ path: '/a/照片.jpg', new_path: null, checksum: null, error: '此系统没有隐藏属性' }],
  })
  expect(w.text()).toContain('This system has no hidden attribute')
  expect(chinese(w).filter((t) => !t.includes('照片'))).toEqual([])
})
