import { mount } from '@vue/test-utils'
import { describe, expect, test } from 'vitest'
import PreviewPanel from '../src/components/PreviewPanel.vue'
import type { FileOpResult, ImageResult, RenamePreview, Section } from '../src/bridge/types'

function panel(props: {
  section: Section
  previewData?: RenamePreview | null
  imageResults?: ImageResult[]
  fileOpResults?: FileOpResult[]
  fileOpsPending?: boolean
}) {
  return mount(PreviewPanel, {
    props: { previewData: null, imageResults: [], fileOpResults: [], ...props },
  })
}

const item = (name: string, over: Partial<RenamePreview['items'][0]> = {}) => ({
  original_name: name,
  new_name: 'new_' + name,
  path: '/d/' + name,
  conflict: false,
  error: null,
  ...over,
})

const image = (over: Partial<ImageResult>): ImageResult => ({
  original_path: 'C:\\pics\\a.png',
  new_path: 'C:\\pics\\a.jpg',
  error: null,
  original_size: 1023,
  new_size: 1536,
  ...over,
})

describe('rename preview', () => {
  test('3 items with 1 conflict and no errors: the count, a conflict tag, no error tag', () => {
    const w = panel({
      section: 'rename',
      previewData: {
        items: [item('a'), item('b', { new_name: 'x' }), item('c', { new_name: 'x', conflict: true })],
        conflicts: 1,
        errors: [],
      },
    })
    const summary = w.find('.summary')
    // the number of files whose new name another file also gets, the first of each group included
    expect(summary.text().replace(/\s+/g, ' ')).toBe('3 项 1 冲突（2 个文件）')
    expect(summary.findAll('.tag').map((t) => t.text())).toEqual(['1 冲突（2 个文件）'])
    expect(w.findAll('.rename-row').map((r) => r.find('.tag').exists())).toEqual([false, true, true])
  })

  test('rows show old and new name, tags for conflict and error, and the error lines after them', () => {
    const w = panel({
      section: 'rename',
      previewData: {
        items: [item('a.txt'), item('b.txt', { conflict: true }), item('c?.txt', { new_name: 'c?.txt', error: '文件名包含非法字符' })],
        conflicts: 1,
        errors: ['c?.txt: 目标名包含非法字符'],
      },
    })
    const rows = w.findAll('.rename-row')
    expect(rows.map((r) => [r.find('.old').text(), r.find('.arrow').text(), r.find('.new').text()])).toEqual([
      ['a.txt', '→', 'new_a.txt'],
      ['b.txt', '→', 'new_b.txt'],
      ['c?.txt', '→', 'c?.txt'],
    ])
    expect(rows.map((r) => r.findAll('.tag').map((t) => t.text()))).toEqual([[], ['冲突'], ['文件名包含非法字符']])
    expect(rows.map((r) => r.classes('bad'))).toEqual([false, true, true])
    expect(w.findAll('.error-line').map((e) => e.text())).toEqual(['c?.txt: 目标名包含非法字符'])
    expect(w.find('.summary').text()).toContain('1 错误')
  })

  test('the summary shows in every section once a preview is stored', () => {
    const w = panel({ section: 'image', previewData: { items: [item('a')], conflicts: 0, errors: [] } })
    expect(w.find('.summary').text()).toBe('1 项')
  })

  test('20,000 items render only the rows in view', () => {
    const items = Array.from({ length: 20000 }, (_, i) => item(`f${i}`))
    const w = panel({ section: 'rename', previewData: { items, conflicts: 0, errors: [] } })
    expect(w.findAll('.rename-row').length).toBeLessThan(60)
    expect(w.find('.vlist-space').attributes('style')).toContain(`height: ${20000 * 66}px`)
  }, 30000)
})

describe('hints without results', () => {
  test.each([
    ['rename', null, '添加规则后点击"预览"查看新旧文件名对照'],
    ['rename', { items: [], conflicts: 0, errors: [] }, '点击"预览"查看新旧对照'],
    ['image', null, '点击"预览"查看图片处理结果'],
    ['file', null, '点击"预览"查看文件操作结果'],
  ] as const)('%s with %j: %s', (section, previewData, hint) => {
    expect(panel({ section, previewData: previewData as RenamePreview | null }).find('.hint').text()).toBe(hint)
  })

  test('the rename hint breaks its line', () => {
    expect(panel({ section: 'rename' }).find('.hint br').exists()).toBe(true)
  })
})

describe('image results', () => {
  test.each([
    ['sizes with an arrow', image({}), '1023 B → 1.5 KB'],
    ['a megabyte', image({ original_size: 1048576, new_size: null }), '1.0 MB'],
    ['new size null', image({ new_size: null }), '1023 B'],
    ['new size 0', image({ new_size: 0 }), '1023 B'],
  ])('%s', (_n, result, text) => {
    const row = panel({ section: 'image', imageResults: [result] }).find('.image-row')
    expect(row.find('.name').text()).toBe('a.png')
    expect(row.find('.detail').text().replace(/\s+/g, ' ')).toBe(text)
  })

  test('an error shows the error and no sizes', () => {
    const row = panel({
      section: 'image',
      imageResults: [image({ error: '图片处理错误: 解码失败', new_path: null, original_size: 0, new_size: null })],
    }).find('.image-row')
    expect(row.find('.detail').text()).toBe('图片处理错误: 解码失败')
    expect(row.find('.tag-danger').exists()).toBe(true)
  })
})

describe('file results', () => {
  const sha = 'a'.repeat(24) + 'b'.repeat(40)

  test('name, new path, shortened checksum and error', () => {
    const rows = panel({
      section: 'file',
      fileOpResults: [
        { path: '/f/a.txt', new_path: '/out/documents/a.txt', error: null, checksum: null },
        { path: 'C:\\f\\b.txt', new_path: null, error: null, checksum: sha },
        { path: '/f/c.txt', new_path: null, error: 'File exists (os error 17)', checksum: null },
      ],
    }).findAll('.file-row')
    expect(rows.map((r) => r.find('.name').text())).toEqual(['a.txt', 'b.txt', 'c.txt'])
    expect(rows[0].find('.new-path').text()).toBe('/out/documents/a.txt')
    expect(rows[1].find('.checksum').text()).toBe('a'.repeat(24) + '...')
    expect(rows[2].find('.tag-danger').text()).toBe('File exists (os error 17)')
    expect(rows.map((r) => r.classes('bad'))).toEqual([false, false, true])
  })

  test('files waiting for execution show under the notice', () => {
    const w = panel({
      section: 'file',
      fileOpsPending: true,
      fileOpResults: [{ path: '/f/a.txt', new_path: null, error: null, checksum: null }],
    })
    expect(w.find('.notice').text()).toBe('文件操作不提供预览，点击“执行”后运行')
    expect(w.find('.file-row .name').text()).toBe('a.txt')
  })
})
