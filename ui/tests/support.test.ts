import { describe, expect, test } from 'vitest'
import type { Recipe } from '../src/bridge/types'
import { ITEM_TYPES, flattenOps, flattenRules, labelOf, newItem, numberValue, typesOf } from '../src/support/chain'
import { folderOf } from '../src/bridge/paths'
import type { RenamePreview, UndoOutcome } from '../src/bridge/types'
import { followMoves, inSentOrder, nameFromPath, shown, sortPaths, toEntries, toPairs } from '../src/support/files'
import { clashes } from '../src/support/preview'
import { undoMessage } from '../src/support/undo'
import { batchMessage } from '../src/support/batch'
import { setLanguage } from '../src/i18n'
import { formatSize, percentOf } from '../src/support/format'
import { buildRecipe, createdDate, loadRecipe } from '../src/support/recipes'
import { visibleRows } from '../src/support/virtual'

describe('name from path', () => {
  test.each([
    ['C:\\photos\\a.jpg', 'a.jpg'],
    ['/home/u/b.txt', 'b.txt'],
    ['mixed/dir\\c.png', 'c.png'],
    ['plain.txt', 'plain.txt'],
    ['C:\\photos\\', 'C:\\photos\\'],
    ['/srv/dir/', '/srv/dir/'],
    ['', ''],
    // on this system a backslash is part of a name
    ['/home/u/a\\b.txt', 'a\\b.txt'],
  ])('%s -> %s', (path, name) => expect(nameFromPath(path)).toBe(name))

  test.each([
    ['/home/u/b.txt', '/home/u'],
    ['/b.txt', '/'],
    ['/home/u/a\\b.txt', '/home/u'],
    ['C:\\photos\\a.jpg', 'C:\\photos'],
    ['C:\\a.jpg', 'C:\\'],
    ['plain.txt', ''],
  ])('the folder of %s is %s', (path, folder) => expect(folderOf(path)).toBe(folder))

  test('duplicates stay and pairs keep list order', () => {
    const entries = toEntries(['/a/x', '/b/y', '/a/x'])
    expect(toPairs(entries)).toEqual([
      ['/a/x', 'x'],
      ['/b/y', 'y'],
      ['/a/x', 'x'],
    ])
  })
})

describe('size formatting', () => {
  test.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [1048575, '1024.0 KB'],
    [1048576, '1.0 MB'],
    [5 * 1048576 + 104858, '5.1 MB'],
  ])('%i bytes -> %s', (bytes, text) => expect(formatSize(bytes)).toBe(text))
})

describe('download percentage', () => {
  test.each([
    [1, 8, 13], // 12.5 rounds upward
    [1, 200, 1], // 0.5 rounds upward
    [1, 3, 33],
    [2, 3, 67],
    [0, 10, 0],
    [250, 100, 100], // more than announced stays at 100
  ])('%i of %i -> %i', (received, total, pct) => expect(percentOf(received, total)).toBe(pct))
})

// The editor table as the product defines it: add button, label, defaults per type.
const TABLE: [string, string, string, string, Record<string, unknown>][] = [
  ['rename', 'replace', '+ 替换', '替换', { find: '', replace: '', use_regex: false, ignore_case: false }],
  ['rename', 'insert', '+ 插入', '插入', { text: '', position: 0 }],
  ['rename', 'number', '+ 编号', '编号', { start: 1, step: 1, digits: 3, prefix: '', suffix: '' }],
  ['rename', 'date', '+ 日期', '日期', { format: 'YYYYMMDD' }],
  ['rename', 'ext_case', '+ 扩展名大小写', '扩展名大小写', { mode: 'lower' }],
  ['rename', 'regex', '+ 正则提取', '正则提取', { pattern: '', capture_group: 1 }],
  ['image', 'resize', '+ 改尺寸', '改尺寸', { width: null, height: null, keep_aspect: true }],
  ['image', 'convert', '+ 转格式', '转格式', { format: 'jpeg', quality: 85 }],
  ['image', 'compress', '+ 压缩', '压缩质量', { quality: 85 }],
  ['image', 'rotate', '+ 旋转', '旋转', { degrees: 90 }],
  ['image', 'strip_exif', '+ 去EXIF', '去EXIF', {}],
  ['image', 'watermark', '+ 水印', '加水印', { text: '', font_size: 24, color: '#FFFFFF80', position: 'center' }],
  ['image', 'image_watermark', '+ 图片水印', '图片水印', { image_path: '', position: 'center', opacity: 0.5 }],
  ['image', 'round_corner', '+ 圆角', '圆角', { radius: 20 }],
  ['image', 'border', '+ 边框', '边框', { width: 4, color: '#22D3EE' }],
  ['image', 'crop', '+ 裁剪', '裁剪', { x: 0, y: 0, width: 0, height: 0 }],
  ['file', 'classify_move', '+ 分类移动', '分类移动', { by: 'type', destination: '' }],
  ['file', 'modify_attributes', '+ 属性修改', '属性修改', { created_date: null, modified_date: null, read_only: null, hidden: null }],
  ['file', 'checksum', '+ 校验和', '校验和', { algorithm: 'sha256' }],
]

describe('editor item types', () => {
  test('the add buttons of each section stand in table order', () => {
    for (const section of ['rename', 'image', 'file'] as const)
      expect(typesOf(section).map((t) => t.type)).toEqual(TABLE.filter((r) => r[0] === section).map((r) => r[1]))
    expect(ITEM_TYPES).toHaveLength(TABLE.length)
  })

  test.each(TABLE)('%s %s: %s, label %s, defaults', (section, type, button, label, defaults) => {
    const t = ITEM_TYPES.find((x) => x.type === type)!
    expect([t.section, t.button, t.label]).toEqual([section, button, label])
    const item = newItem(t)
    expect(item).toEqual({ type, enabled: true, params: defaults })
    expect(Object.keys(item.params)).toEqual(Object.keys(defaults))
    // each new item gets its own params
    expect(newItem(t).params).not.toBe(item.params)
  })

  test('an unknown type shows itself as its label', () => expect(labelOf('mystery')).toBe('mystery'))
})

describe('flattening', () => {
  const rules = [
    { type: 'replace', enabled: true, params: { find: 'a', replace: 'b', use_regex: false, ignore_case: true } },
    { type: 'insert', enabled: false, params: { text: 'x', position: 0 } },
    { type: 'number', enabled: true, params: { start: 1, step: 1, digits: 3, prefix: '', suffix: '' } },
  ]

  test('only ticked rules, "type" first, no "enabled"', () => {
    const flat = flattenRules(rules)
    expect(flat).toEqual([
      { type: 'replace', find: 'a', replace: 'b', use_regex: false, ignore_case: true },
      { type: 'number', start: 1, step: 1, digits: 3, prefix: '', suffix: '' },
    ])
    expect(Object.keys(flat[0])).toEqual(['type', 'find', 'replace', 'use_regex', 'ignore_case'])
  })

  test('operations are all sent, whatever their flag', () => {
    const ops = [
      { type: 'rotate', params: { degrees: 90 }, enabled: false },
      { type: 'strip_exif', params: {}, enabled: true },
    ]
    expect(flattenOps(ops)).toEqual([{ type: 'rotate', degrees: 90 }, { type: 'strip_exif' }])
  })
})

describe('number controls', () => {
  test.each([
    ['42', 'text', 42],
    ['0.5', 'text', 0.5],
    ['-90', 'text', -90],
    ['', 'text', ''],
    ['', 'null', null],
    ['1920', 'null', 1920],
  ] as const)('%j (%s when empty) -> %j', (raw, empty, value) => expect(numberValue(raw, empty)).toBe(value))
})

describe('recipes', () => {
  test('built from the lists with the id and both times each from its own clock reading', () => {
    const readings = [1765000000000, 1765000000001, 1765000000002].map((t) => new Date(t))
    let i = 0
    const params = { find: 'a', replace: 'b', use_regex: false, ignore_case: false }
    const recipe = buildRecipe(
      'r',
      {
        rules: [{ type: 'replace', enabled: false, params }],
        imageOps: [{ type: 'rotate', enabled: true, params: { degrees: 180 } }],
        fileOps: [{ type: 'checksum', enabled: true, params: { algorithm: 'md5' } }],
      },
      () => readings[i++],
    )
    expect(recipe).toEqual({
      id: '1765000000000',
      name: 'r',
      rules: [{ type: 'replace', params, enabled: false }],
      image_ops: [{ type: 'rotate', params: { degrees: 180 } }],
      file_ops: [{ type: 'checksum', params: { algorithm: 'md5' } }],
      created_at: '2025-12-06T05:46:40.001Z',
      updated_at: '2025-12-06T05:46:40.002Z',
    })
    expect(recipe.created_at).toHaveLength(24)
    expect(recipe.rules[0]).not.toBe(params)
    expect((recipe.rules[0] as { params: unknown }).params).not.toBe(params)
  })

  test('loading keeps a rule\'s flag, true when it has none or null; operations are enabled', () => {
    const recipe: Recipe = {
      id: '1',
      name: 'r',
      rules: [
        { type: 'replace', params: { find: 'a' }, enabled: false },
        { type: 'insert', params: { text: 'x' } },
        { type: 'date', params: { format: 'YYYYMMDD' }, enabled: null },
      ],
      image_ops: [{ type: 'rotate', params: { degrees: 90 } }],
      file_ops: [{ type: 'checksum', params: { algorithm: 'sha1' }, enabled: false }],
      created_at: '2026-12-01T10:00:00.000Z',
      updated_at: '2026-12-01T10:00:00.000Z',
    }
    const lists = loadRecipe(recipe)
    expect(lists.rules.map((r) => [r.type, r.enabled])).toEqual([
      ['replace', false],
      ['insert', true],
      ['date', true],
    ])
    expect(lists.imageOps).toEqual([{ type: 'rotate', enabled: true, params: { degrees: 90 } }])
    expect(lists.fileOps).toEqual([{ type: 'checksum', enabled: true, params: { algorithm: 'sha1' } }])
    expect(createdDate(recipe)).toBe('2026-12-01')
    expect(createdDate({ ...recipe, created_at: undefined as unknown as string })).toBe('')
  })
})

describe('visible rows', () => {
  test('only the rows in view and a few either side', () => {
    const v = visibleRows([{ count: 100000, height: 32 }], 32 * 5000, 640, 6)
    expect(v.total).toBe(3200000)
    expect(v.rows[0]).toEqual({ run: 0, index: 4994 })
    expect(v.rows.at(-1)).toEqual({ run: 0, index: 5025 })
    expect(v.offset).toBe(4994 * 32)
  })

  test('a view across two runs continues into the second', () => {
    const v = visibleRows(
      [
        { count: 3, height: 60 },
        { count: 2, height: 20 },
      ],
      0,
      1000,
    )
    expect(v.rows).toEqual([
      { run: 0, index: 0 },
      { run: 0, index: 1 },
      { run: 0, index: 2 },
      { run: 1, index: 0 },
      { run: 1, index: 1 },
    ])
    expect(v.total).toBe(220)
  })
})

describe('natural order', () => {
  test.each([
    [['/d/b10.jpg', '/d/b9.jpg', '/d/B1.jpg', '/d/a.jpg'], ['/d/a.jpg', '/d/B1.jpg', '/d/b9.jpg', '/d/b10.jpg']],
    // leading zeros do not change the number; equal numbers fall back to the text, so the order is total
    [['/d/x010', '/d/x9', '/d/x10'], ['/d/x9', '/d/x010', '/d/x10']],
    // a folder's files and its subfolders' files by their names, folder by folder
    [['/d/z.txt', '/d/sub/a.txt', '/d-2/a.txt', '/d/a.txt'], ['/d/a.txt', '/d/sub/a.txt', '/d/z.txt', '/d-2/a.txt']],
    [['C:\\p\\2.png', 'C:\\p\\12.png', 'C:\\p\\1.png'], ['C:\\p\\1.png', 'C:\\p\\2.png', 'C:\\p\\12.png']],
  ])('%j sorts to %j', (paths, sorted) => {
    expect(sortPaths(paths)).toEqual(sorted)
    expect(sortPaths([...paths].reverse())).toEqual(sorted)
  })

  test('results come back in the order of the files sent, run by run', () => {
    const sent = ['/a', '/b', '/a']
    const got = [{ p: '/b', k: 1 }, { p: '/a', k: 2 }, { p: '/a', k: 3 }, { p: '/a', k: 4 }, { p: '/b', k: 5 }, { p: '/a', k: 6 }]
    expect(inSentOrder(got, (r) => r.p, sent).map((r) => r.k)).toEqual([2, 1, 3, 4, 5, 6])
  })
})

describe('the file list follows moves', () => {
  const entries = toEntries(['/d/a.txt', '/d/b.txt', '/d/c.jpg', '/d/kept'])
  test.each([
    ['renames, one into another\'s old name', [{ from: '/d/a.txt', to: '/d/b.txt' }, { from: '/d/b.txt', to: '/d/c.txt' }],
      ['/d/b.txt', '/d/c.txt', '/d/c.jpg', '/d/kept']],
    ['a file removed', [{ from: '/d/c.jpg', to: null }], ['/d/a.txt', '/d/b.txt', '/d/kept']],
    // an output removed where its original comes back stays listed
    ['an original put back over its removed output', [{ from: '/d/c.jpg', to: null }, { from: '/trash/c.jpg', to: '/d/c.jpg' }],
      ['/d/a.txt', '/d/b.txt', '/d/c.jpg', '/d/kept']],
    ['nothing', [], ['/d/a.txt', '/d/b.txt', '/d/c.jpg', '/d/kept']],
  ] as const)('%s', (_n, moves, paths) => {
    const out = followMoves(entries, moves)
    expect(out.map((f) => f.path)).toEqual(paths)
    expect(out.map((f) => f.name)).toEqual(paths.map((p) => p.slice(p.lastIndexOf('/') + 1)))
  })
})

describe('conflict groups', () => {
  const item = (new_name: string, error: string | null = null) => ({
    original_name: 'o',
    new_name,
    path: '/p/o',
    conflict: false,
    error,
  })
  test.each([
    // two names used more than once: every file of both groups counts, the first of each included
    [['a', 'b', 'a', 'c', 'b', 'a'], [true, true, true, false, true, true], 5],
    [['a', 'b'], [false, false], 0],
  ])('%j', (names, rows, files) => {
    const preview: RenamePreview = { items: names.map((n) => item(n)), conflicts: 0, errors: [] }
    expect(clashes(preview)).toEqual({ rows, files })
  })

  test('an item with an error is not part of a group, as the core counts', () => {
    const preview: RenamePreview = { items: [item('a'), item('a', '文件名包含非法字符')], conflicts: 0, errors: [] }
    expect(clashes(preview)).toEqual({ rows: [false, false], files: 0 })
  })
})

describe('undo messages', () => {
  test.each([
    ['an older core', null, '撤销成功'],
    ['everything restored', { restored: [{ from: '/a', to: '/b' }], failed: [] }, '撤销成功'],
    ['nothing restored', { restored: [], failed: [{ path: '/d/a.txt', error: '目标已存在' }] },
      '撤销失败: 1 个文件未能恢复\n/d/a.txt: 目标已存在'],
    ['a part restored', { restored: [{ from: '/x', to: '/y' }], failed: [{ path: '/d/b.txt', error: '文件不存在' }] },
      '撤销未完成: 已恢复 1 个文件，1 个未能恢复\n/d/b.txt: 文件不存在'],
  ] as [string, UndoOutcome | null, string][])('%s', (_n, outcome, text) => expect(undoMessage(outcome)).toBe(text))

  test('a long list of failures is cut, with the count of the rest', () => {
    const failed = Array.from({ length: 12 }, (_, i) => ({ path: `/f${i}`, error: 'e' }))
    const lines = undoMessage({ restored: [], failed }).split('\n')
    expect(lines).toHaveLength(12)
    expect(lines.at(-1)).toBe('…… 另有 2 个')
  })
})

describe('names as shown', () => {
  test.each([
    ['invoice\u202egpj.exe', 'invoice<U+202E>gpj.exe'],
    ['a\u2066b\u2069\u200f.txt', 'a<U+2066>b<U+2069><U+200F>.txt'],
    ['照片 01.jpg', '照片 01.jpg'],
  ])('%j shows as %j', (name, text) => expect(shown(name)).toBe(text))
})

describe('the message after an image or file batch', () => {
  const results = (...errors: (string | null)[]) => errors.map((error) => ({ error }))
  test.each([
    ['images', results(null, '解码失败 /a: x'), 'zh-CN', '图片处理完成！'],
    ['images', results(null, '已取消', '已取消'), 'zh-CN', '图片处理已取消：已完成 1 个，已取消 2 个'],
    ['fileOps', results(null, null, '文件是只读的', '已取消'), 'zh-CN', '文件操作已取消：已完成 2 项，失败 1 项，已取消 1 项'],
    ['fileOps', results(null), 'en', 'File operations done.'],
    ['images', results('已取消'), 'en', 'Image processing cancelled: 0 done, 1 not started'],
    ['fileOps', results(null, 'x', '已取消'), 'en', 'File operations cancelled: 1 done, 1 failed, 1 not started'],
  ] as const)('%s %j in %s', (kind, r, language, text) => {
    setLanguage(language)
    try {
      expect(batchMessage(kind, r)).toBe(text)
    } finally {
      setLanguage('zh-CN')
    }
  })
})
