import { flushPromises, type VueWrapper } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest'
import MainView from '../src/views/MainView.vue'
import type { Recipe, RenamePreview } from '../src/bridge/types'
import { button, click } from './dom'
import { fail, fakeEntry, mountWith, spyDialogs, type Fake, type Handlers } from './fake'

let dialogs: ReturnType<typeof spyDialogs>
beforeEach(() => (dialogs = spyDialogs()))
afterEach(() => {
  vi.restoreAllMocks()
  document.body.innerHTML = ''
})

const okPreview = (n = 1): RenamePreview => ({
  items: Array.from({ length: n }, (_, i) => ({
    original_name: `f${i}.txt`,
    new_name: `g${i}.txt`,
    path: `/d/f${i}.txt`,
    conflict: false,
    error: null,
  })),
  conflicts: 0,
  errors: [],
})

function fakeCore(over: Handlers = {}) {
  return fakeEntry({
    list_recipes: () => [],
    preview_rename: () => okPreview(),
    execute_rename: () => [],
    preview_image_ops: () => [],
    execute_image_ops: () => [],
    execute_file_ops: () => [],
    list_undo: () => [],
    undo_operation: () => null,
    'plugin:dialog|open': () => null,
    ...over,
  })
}

/** Adds an item by its add button and closes its dialog. */
const addItem = async (w: VueWrapper, section: string, add: string) => {
  await click(w, section)
  await click(w, add)
  await click(w, '完成')
}
const drop = async (fake: Fake, paths: unknown) => {
  fake.emit('tolvik://drag-drop', { paths })
  await flushPromises()
}

async function view(over: Handlers = {}) {
  const fake = fakeCore(over)
  const w = await mountWith(MainView, fake)
  return { fake, w }
}

describe('enabling rules', () => {
  test.each([
    ['no items', null, true],
    ['a rename rule', ['重命名规则', '+ 插入'], false],
    ['an image operation', ['图片处理', '+ 旋转'], false],
    ['a file operation', ['文件操作', '+ 校验和'], false],
  ] as const)('with %s, preview and execute disabled: %s', async (_name, add, disabled) => {
    const { w } = await view()
    if (add) await addItem(w, add[0], add[1])
    // whatever section is shown
    for (const section of ['重命名规则', '图片处理', '文件操作']) {
      await click(w, section)
      expect(button(w, '预览').attributes('disabled') !== undefined).toBe(disabled)
      expect(button(w, '执行').attributes('disabled') !== undefined).toBe(disabled)
      expect(button(w, '撤销').attributes('disabled')).toBeUndefined()
    }
  })

  test('clear is enabled only with files, and the count shows with them', async () => {
    const { fake, w } = await view()
    expect(button(w, '清空').attributes('disabled')).toBeDefined()
    expect(w.text()).not.toContain('个文件')
    await drop(fake, ['/a/1.txt', '/a/2.txt'])
    expect(button(w, '清空').attributes('disabled')).toBeUndefined()
    expect(w.find('.count').text()).toBe('2 个文件')
  })

  test('while a batch runs, preview and execute are disabled and execute reads 执行中...', async () => {
    let finish!: (v: unknown) => void
    const { fake, w } = await view({ execute_rename: () => new Promise((r) => (finish = r)) })
    await drop(fake, ['/a/1.txt'])
    await addItem(w, '重命名规则', '+ 插入')
    await click(w, '执行')
    expect(button(w, '执行中...').attributes('disabled')).toBeDefined()
    expect(button(w, '预览').attributes('disabled')).toBeDefined()
    finish([])
    await flushPromises()
    expect(button(w, '执行').attributes('disabled')).toBeUndefined()
    expect(dialogs.alerts()).toEqual(['执行成功！可点击撤销恢复'])
  })
})

describe('alerts that stop an action before any call', () => {
  test.each([
    ['预览', 'rename', false, null, '请先添加文件'],
    ['执行', 'image', false, ['图片处理', '+ 旋转'], '请先添加文件'],
    ['预览', 'rename', true, ['图片处理', '+ 旋转'], '请先添加规则'],
    ['执行', 'rename', true, ['图片处理', '+ 旋转'], '请先添加规则'],
    ['执行', 'image', true, ['重命名规则', '+ 插入'], '请先添加图片处理操作'],
    ['执行', 'file', true, ['重命名规则', '+ 插入'], '请先添加文件操作'],
  ] as const)('%s in %s (files: %s) alerts %s', async (action, section, withFiles, add, text) => {
    const { fake, w } = await view()
    if (add) await addItem(w, add[0], add[1])
    else await addItem(w, '重命名规则', '+ 插入')
    if (withFiles) await drop(fake, ['/a/1.txt'])
    await click(w, { rename: '重命名规则', image: '图片处理', file: '文件操作' }[section])
    // the live rename preview may ask on its own meanwhile; the action itself calls nothing
    const actionCalls = () => fake.names().filter((n) => n !== 'preview_rename').length
    const before = actionCalls()
    await click(w, action)
    expect(dialogs.alerts()).toEqual([text])
    expect(actionCalls()).toBe(before)
  })
})

describe('payloads', () => {
  test('rename preview and batch get [path, name] pairs (duplicates kept) and only ticked rules, flat', async () => {
    const { fake, w } = await view({
      'plugin:dialog|open': () => ['C:\\p\\a.jpg', '/h/b.png', 'C:\\p\\a.jpg', 'D:\\dir\\'],
    })
    await click(w, '添加文件')
    expect(fake.argsOf('plugin:dialog|open')).toEqual([{ title: '添加文件', multiple: true, directory: false }])
    await addItem(w, '重命名规则', '+ 替换')
    await addItem(w, '重命名规则', '+ 编号')
    await w.findAll('.item input[type=checkbox]')[1].trigger('change')
    await click(w, '预览')
    await click(w, '执行')
    // in natural order of the paths
    const expected = {
      files: [
        ['/h/b.png', 'b.png'],
        ['C:\\p\\a.jpg', 'a.jpg'],
        ['C:\\p\\a.jpg', 'a.jpg'],
        ['D:\\dir\\', 'D:\\dir\\'],
      ],
      rules: [{ type: 'replace', find: '', replace: '', use_regex: false, ignore_case: false }],
    }
    expect(fake.argsOf('preview_rename').at(-1)).toEqual(expected)
    expect(fake.argsOf('execute_rename')).toEqual([expected])
    expect(w.find('.item.disabled').exists()).toBe(true)
  })

  test('image commands get paths and every operation', async () => {
    const { fake, w } = await view()
    await drop(fake, ['/i/a.png', '/i/b.jpg'])
    await addItem(w, '图片处理', '+ 旋转')
    await addItem(w, '图片处理', '+ 去EXIF')
    await click(w, '预览')
    await click(w, '执行')
    const expected = { files: ['/i/a.png', '/i/b.jpg'], ops: [{ type: 'rotate', degrees: 90 }, { type: 'strip_exif' }] }
    expect(fake.argsOf('preview_image_ops')).toEqual([expected])
    expect(fake.argsOf('execute_image_ops')).toEqual([expected])
    expect(dialogs.alerts()).toEqual(['图片处理完成！'])
  })

  test('the image preview may send no operations at all', async () => {
    const { fake, w } = await view()
    await drop(fake, ['/i/a.png'])
    await addItem(w, '重命名规则', '+ 插入')
    await click(w, '图片处理')
    await click(w, '预览')
    expect(fake.argsOf('preview_image_ops')).toEqual([{ files: ['/i/a.png'], ops: [] }])
  })

  test('the file batch gets pairs and every operation', async () => {
    const { fake, w } = await view({ execute_file_ops: () => [{ path: '/f/a.txt', new_path: '/out/documents/a.txt', error: null, checksum: null }] })
    await drop(fake, ['/f/a.txt'])
    await addItem(w, '文件操作', '+ 分类移动')
    await click(w, '执行')
    expect(fake.argsOf('execute_file_ops')).toEqual([
      { files: [['/f/a.txt', 'a.txt']], ops: [{ type: 'classify_move', by: 'type', destination: '' }] },
    ])
    expect(dialogs.alerts()).toEqual(['文件操作完成！'])
    expect(w.find('.preview-panel').text()).toContain('/out/documents/a.txt')
  })
})

describe('the file section preview runs nothing', () => {
  test('it lists the files under the notice and calls no command; execute then runs them', async () => {
    const { fake, w } = await view()
    await drop(fake, ['/f/a.txt', '/f/b.txt'])
    await addItem(w, '文件操作', '+ 分类移动')
    const before = fake.names().length
    await click(w, '预览')
    expect(fake.names().length).toBe(before)
    const panel = w.find('.preview-panel')
    expect(panel.text()).toContain('文件操作不提供预览，点击“执行”后运行')
    expect(panel.findAll('.file-row').map((r) => r.find('.name').text())).toEqual(['a.txt', 'b.txt'])
    await click(w, '执行')
    expect(fake.names().slice(before)).toEqual(['execute_file_ops'])
    expect(w.find('.preview-panel').text()).not.toContain('文件操作不提供预览')
  })
})

describe('rename preview and batch', () => {
  const conflicted: RenamePreview = { ...okPreview(2), conflicts: 1 }
  const errored: RenamePreview = { ...okPreview(1), errors: ['x: 目标名包含非法字符'] }

  test.each([
    ['a conflict', conflicted],
    ['an error', errored],
  ])('after a preview with %s, execute alerts and calls nothing', async (_n, reply) => {
    const { fake, w } = await view({ preview_rename: () => reply })
    await drop(fake, ['/a/1.txt'])
    await addItem(w, '重命名规则', '+ 插入')
    await click(w, '预览')
    await click(w, '执行')
    expect(dialogs.alerts()).toEqual(['存在冲突或错误，请先在预览中解决'])
    expect(fake.names()).not.toContain('execute_rename')
  })

  test('execute checks the preview of the chain it runs: a rule added after a clean preview is previewed again', async () => {
    let reply = okPreview(1)
    const { fake, w } = await view({ preview_rename: () => reply })
    await drop(fake, ['/a/1.txt'])
    await addItem(w, '重命名规则', '+ 插入')
    await click(w, '预览')
    reply = conflicted
    await addItem(w, '重命名规则', '+ 编号')
    await click(w, '执行')
    expect(dialogs.alerts()).toEqual(['存在冲突或错误，请先在预览中解决'])
    expect(fake.names()).not.toContain('execute_rename')
    expect(fake.argsOf('preview_rename').at(-1)!.rules).toHaveLength(2)
    expect(w.find('.summary .conflicts').exists()).toBe(true)
  })

  test('a failing batch alerts its error; list and preview stay', async () => {
    const { fake, w } = await view({ execute_rename: fail('文件操作错误: 临时重命名失败 /a/1.txt: denied') })
    await drop(fake, ['/a/1.txt'])
    await addItem(w, '重命名规则', '+ 插入')
    await click(w, '预览')
    await click(w, '执行')
    expect(dialogs.alerts()).toEqual(['执行失败: 文件操作错误: 临时重命名失败 /a/1.txt: denied'])
    expect(w.find('.badge').text()).toBe('1')
    expect(w.find('.summary').text()).toContain('1 项')
  })

  test('a failing preview says so in the panel and keeps the last one, marked stale', async () => {
    let reply: () => unknown = () => okPreview(2)
    const { fake, w } = await view({ preview_rename: () => reply() })
    await drop(fake, ['/a/1.txt'])
    await addItem(w, '重命名规则', '+ 插入')
    await click(w, '预览')
    reply = () => Promise.reject('规则错误: missing ): (')
    await addItem(w, '重命名规则', '+ 正则提取')
    await click(w, '预览')
    expect(w.find('.preview-panel .failure').text()).toBe('预览失败: 规则错误: missing ): (')
    expect(w.findAll('.rename-row')).toHaveLength(2)
    expect(w.find('.rows.stale').exists()).toBe(true)
    reply = () => okPreview(1)
    await click(w, '预览')
    expect(w.find('.preview-panel .failure').exists()).toBe(false)
    expect(w.find('.rows.stale').exists()).toBe(false)
  })

  test('clear empties the list and every result', async () => {
    const { fake, w } = await view()
    await drop(fake, ['/a/1.txt'])
    await addItem(w, '重命名规则', '+ 插入')
    await click(w, '预览')
    await click(w, '清空')
    expect(w.find('.summary').exists()).toBe(false)
    expect(w.find('.file-list').text()).toContain('拖入文件或点击"添加文件"')
  })

  test('a batch error of another section alerts with the same prefix', async () => {
    const { fake, w } = await view({ execute_image_ops: fail('invalid args `ops` for command `execute_image_ops`: x') })
    await drop(fake, ['/i/a.png'])
    await addItem(w, '图片处理', '+ 旋转')
    await click(w, '执行')
    expect(dialogs.alerts()).toEqual(['执行失败: invalid args `ops` for command `execute_image_ops`: x'])
  })
})

describe('undo', () => {
  const record = (id: string) => ({ id, timestamp: '2026-12-01 10:00:00', operation: 'rename', file_count: 1, description: '重命名 1 个文件' })

  test.each([
    ['an empty history', { list_undo: () => [] }, '没有可撤销的操作', []],
    ['two records', { list_undo: () => [record('new'), record('old')] }, '撤销成功', [{ id: 'new' }]],
    ['a failing undo', { list_undo: () => [record('new')], undo_operation: fail('no such record') }, '撤销失败: no such record', [{ id: 'new' }]],
    ['a failing list', { list_undo: fail('x') }, '撤销失败: x', []],
  ] as const)('with %s alerts %s', async (_n, over, text, undone) => {
    const { fake, w } = await view(over as Handlers)
    await click(w, '撤销')
    expect(dialogs.alerts()).toEqual([text])
    expect(fake.argsOf('undo_operation')).toEqual(undone)
  })
})

describe('adding files', () => {
  test('a folder is scanned and its files appended in natural order; a cancel does nothing', async () => {
    let answer: unknown = '/photos'
    const { fake, w } = await view({
      'plugin:dialog|open': () => answer,
      scan_folder: () => ['/photos/b10.jpg', '/photos/b9.jpg', '/photos/a.jpg'],
    })
    await click(w, '添加文件夹')
    expect(fake.argsOf('plugin:dialog|open')).toEqual([{ title: '添加文件夹', directory: true, multiple: false }])
    expect(fake.argsOf('scan_folder')).toEqual([{ folder: '/photos' }])
    expect(w.findAll('.file-row .name').map((n) => n.text())).toEqual(['a.jpg', 'b9.jpg', 'b10.jpg'])
    answer = null
    await click(w, '添加文件夹')
    await click(w, '添加文件')
    expect(fake.argsOf('scan_folder')).toHaveLength(1)
    expect(w.findAll('.file-row')).toHaveLength(3)
    // the next dialog starts in the folder around the one chosen
    expect(fake.argsOf('plugin:dialog|open').at(-1)).toMatchObject({ title: '添加文件', defaultPath: '/' })
  })

  test.each([
    ['scan', { 'plugin:dialog|open': () => '/gone', scan_folder: fail('IO错误: gone') }, '添加文件夹', '扫描失败: IO错误: gone'],
    ['folder dialog', { 'plugin:dialog|open': fail('no display') }, '添加文件夹', '添加失败: no display'],
    ['file dialog', { 'plugin:dialog|open': fail('no display') }, '添加文件', '添加失败: no display'],
  ] as const)('a failing %s says so and changes nothing', async (_n, over, action, text) => {
    const { w } = await view(over as Handlers)
    await click(w, action)
    expect(dialogs.alerts()).toEqual([text])
    expect(w.findAll('.file-row')).toHaveLength(0)
  })

  // However files come in, each batch joins the list in natural order of its paths.
  const UNORDERED = ['/p/img10.jpg', '/p/img9.jpg', '/p/img1.jpg', '/p/img2.jpg']
  test.each([
    ['the file dialog', (_f: Fake, w: VueWrapper) => click(w, '添加文件')],
    ['a folder scan', (_f: Fake, w: VueWrapper) => click(w, '添加文件夹')],
    ['the window drop event', (f: Fake) => drop(f, UNORDERED)],
  ])('files added by %s are in natural order', async (_n, add) => {
    const { fake, w } = await view({
      'plugin:dialog|open': (a) => (a.directory ? '/p' : UNORDERED),
      scan_folder: () => UNORDERED,
    })
    await drop(fake, ['/z/first.txt'])
    await add(fake, w)
    expect(w.findAll('.file-row .name').map((n) => n.text())).toEqual(['first.txt', 'img1.jpg', 'img2.jpg', 'img9.jpg', 'img10.jpg'])
  })

  test.each([
    ['a list of paths', ['/d/a.txt', '/d/sub'], ['a.txt', 'sub']],
    ['no paths', undefined, []],
    ['an empty list', [], []],
  ])('the window drop event with %s', async (_n, paths, names) => {
    const { fake, w } = await view()
    await drop(fake, paths)
    expect(w.findAll('.file-row .name').map((n) => n.text())).toEqual(names)
  })

  test('an HTML drop takes each file\'s path when it has one, else its name', async () => {
    const { w } = await view()
    const withPath = Object.assign(new File(['x'], 'a.txt'), { path: '/full/a.txt' })
    const bare = new File(['x'], 'b.txt')
    const event = new Event('drop', { bubbles: true, cancelable: true }) as DragEvent
    Object.defineProperty(event, 'dataTransfer', { value: { files: [withPath, bare] } })
    w.find('.file-list .body').element.dispatchEvent(event)
    await flushPromises()
    expect(event.defaultPrevented).toBe(true)
    expect(w.findAll('.file-row .name').map((n) => [n.text(), n.attributes('title')])).toEqual([
      ['a.txt', '/full/a.txt'],
      ['b.txt', 'b.txt'],
    ])
  })

  test('the remove button drops that row only', async () => {
    const { fake, w } = await view()
    await drop(fake, ['/a/1', '/a/2', '/a/3'])
    await w.findAll('.file-row .remove')[1].trigger('click')
    expect(w.findAll('.file-row .name').map((n) => n.text())).toEqual(['1', '3'])
  })

  test('leaving the view stops listening to drops', async () => {
    const { fake, w } = await view()
    expect(fake.listenerCount()).toBe(2) // drops and progress
    w.unmount()
    expect(fake.listenerCount()).toBe(0)
  })
})

describe('start-up failures go to the console', () => {
  test('recipes that cannot be listed', async () => {
    await view({ list_recipes: fail('bad') })
    expect(dialogs.error).toHaveBeenCalledWith('Load recipes failed:', 'bad')
  })

  test('drop events that cannot be listened to', async () => {
    await view({
      listen: () => {
        throw 'denied'
      },
    })
    expect(dialogs.error).toHaveBeenCalledWith('Init failed:', 'denied')
  })
})

describe('recipe bar', () => {
  const stored: Recipe = {
    id: '42',
    name: '相册',
    rules: [{ type: 'insert', params: { text: 'x_', position: 0 }, enabled: false }],
    image_ops: [{ type: 'rotate', params: { degrees: 180 } }],
    file_ops: [],
    created_at: '2026-11-30T08:00:00.000Z',
    updated_at: '2026-11-30T08:00:00.000Z',
  }

  async function bar(over: Handlers = {}) {
    let recipes: Recipe[] = [stored]
    const ctx = await view({
      list_recipes: () => recipes,
      save_recipe: (a) => {
        const r = a.recipe as Recipe
        recipes = [...recipes.filter((x) => x.id !== r.id), r]
        return null
      },
      delete_recipe: (a) => {
        recipes = recipes.filter((x) => x.id !== a.id)
        return null
      },
      export_recipe: (a) => JSON.stringify(a.recipe),
      import_recipe: (a) => JSON.parse(a.json as string),
      'plugin:text|write_text_file': () => null,
      'plugin:text|read_text_file': () => JSON.stringify({ ...stored, name: '新名' }),
      ...over,
    })
    await click(ctx.w, '配方')
    return ctx
  }

  test('rows show the name and the creation date; none shows 暂无配方', async () => {
    const { w } = await bar()
    expect(w.find('.recipe-row').text()).toContain('相册')
    expect(w.find('.recipe-date').text()).toBe('2026-11-30')
    const empty = await bar({ list_recipes: () => [] })
    expect(empty.w.find('.recipe-bar').text()).toContain('暂无配方')
  })

  test('save asks for a name, stores the lists and reloads', async () => {
    vi.useFakeTimers({ toFake: ['Date'] })
    vi.setSystemTime(new Date('2026-12-06T09:30:00.000Z'))
    dialogs.prompt.mockReturnValue('a')
    const { fake, w } = await bar()
    await addItem(w, '重命名规则', '+ 插入')
    await click(w, '保存当前为配方')
    vi.useRealTimers()
    expect(dialogs.prompt).toHaveBeenCalledWith('请输入配方名称：')
    expect(dialogs.titles).toContain('保存配方')
    const [{ recipe }] = fake.argsOf('save_recipe') as { recipe: Recipe }[]
    expect(recipe).toEqual({
      id: String(Date.parse('2026-12-06T09:30:00.000Z')),
      name: 'a',
      rules: [{ type: 'insert', params: { text: '', position: 0 }, enabled: true }],
      image_ops: [],
      file_ops: [],
      created_at: '2026-12-06T09:30:00.000Z',
      updated_at: '2026-12-06T09:30:00.000Z',
    })
    expect(dialogs.alerts()).toEqual(['配方「a」已保存'])
    expect(w.findAll('.recipe-date').map((d) => d.text())).toEqual(['2026-11-30', '2026-12-06'])
  })

  test.each([
    ['a cancel', null],
    ['an empty name', ''],
  ])('save with %s does nothing', async (_n, answer) => {
    dialogs.prompt.mockReturnValue(answer)
    const { fake, w } = await bar()
    await click(w, '保存当前为配方')
    expect(fake.names()).not.toContain('save_recipe')
    expect(dialogs.alerts()).toEqual([])
  })

  test('load fills the three lists and closes the bar; files stay', async () => {
    const { fake, w } = await bar()
    await drop(fake, ['/a/1.txt'])
    await click(w, '加载')
    expect(w.find('.recipe-bar').exists()).toBe(false)
    expect(w.find('.item.disabled .params').text()).toBe('{"text":"x_","position":0}')
    await click(w, '图片处理')
    expect(w.find('.item .label').text()).toBe('旋转')
    expect(w.findAll('.file-row')).toHaveLength(1)
  })

  test('export writes the text to the chosen file', async () => {
    const { fake, w } = await bar({ 'plugin:dialog|save': () => '/out/相册.json' })
    await click(w, '导出')
    expect(fake.argsOf('export_recipe')).toEqual([{ recipe: stored }])
    expect(fake.argsOf('plugin:dialog|save')).toEqual([
      { title: '导出配方', defaultPath: '相册.json', filters: [{ name: 'JSON', extensions: ['json'] }] },
    ])
    expect(fake.argsOf('plugin:text|write_text_file')).toEqual([{ path: '/out/相册.json', contents: JSON.stringify(stored) }])
    expect(dialogs.alerts()).toEqual(['配方已导出到: /out/相册.json'])
  })

  test('an export cancelled in the dialog writes nothing', async () => {
    const { fake, w } = await bar({ 'plugin:dialog|save': () => null })
    await click(w, '导出')
    expect(fake.names()).not.toContain('plugin:text|write_text_file')
    expect(dialogs.alerts()).toEqual([])
  })

  test('import reads the file, stores the recipe under its own id and reloads', async () => {
    const { fake, w } = await bar({ 'plugin:dialog|open': () => '/in/r.json' })
    await click(w, '导入配方')
    expect(fake.argsOf('plugin:dialog|open')).toEqual([{ title: '导入配方', filters: [{ name: 'JSON', extensions: ['json'] }] }])
    expect(fake.argsOf('plugin:text|read_text_file')).toEqual([{ path: '/in/r.json' }])
    expect(dialogs.alerts()).toEqual(['配方「新名」已导入'])
    // same id: the stored recipe is replaced
    expect(w.findAll('.recipe-name').map((n) => n.text())).toEqual(['新名'])
  })

  test.each([
    ['a cancel', null],
    ['a list of paths', ['/a.json', '/b.json']],
  ])('import with %s stops', async (_n, answer) => {
    const { fake, w } = await bar({ 'plugin:dialog|open': () => answer })
    await click(w, '导入配方')
    expect(fake.names()).not.toContain('plugin:text|read_text_file')
  })

  test('delete removes without asking and reloads', async () => {
    const { fake, w } = await bar()
    await click(w, '删除')
    expect(fake.argsOf('delete_recipe')).toEqual([{ id: '42' }])
    expect(dialogs.prompt).not.toHaveBeenCalled()
    expect(w.find('.recipe-bar').text()).toContain('暂无配方')
  })

  test.each([
    ['保存当前为配方', { save_recipe: fail('数据库错误: disk full') }, '保存失败: 数据库错误: disk full'],
    ['导出', { export_recipe: fail('e') }, '导出失败: e'],
    ['导入配方', { 'plugin:dialog|open': () => '/x.json', import_recipe: fail('配置错误: bad') }, '导入失败: 配置错误: bad'],
    ['删除', { delete_recipe: fail('gone') }, '删除失败: gone'],
  ] as const)('a failing %s alerts %s', async (action, over, text) => {
    dialogs.prompt.mockReturnValue('n')
    const { w } = await bar(over as Handlers)
    await click(w, action)
    expect(dialogs.alerts()).toEqual([text])
  })

  test('the × closes the bar', async () => {
    const { w } = await bar()
    await w.find('.recipe-head .close').trigger('click')
    expect(w.find('.recipe-bar').exists()).toBe(false)
  })
})

describe('the live rename preview', () => {
  test('a change of the files or the rules asks once, 150 ms after the last change; no click needed', async () => {
    vi.useFakeTimers()
    try {
      const { fake, w } = await view()
      await drop(fake, ['/a/1.txt'])
      await addItem(w, '重命名规则', '+ 插入')
      await w.find('.item .edit').trigger('click')
      const field = w.find('.dialog input[type=text]')
      for (const text of ['x', 'xy', 'xyz']) {
        await field.setValue(text)
        await vi.advanceTimersByTimeAsync(100)
      }
      expect(fake.argsOf('preview_rename')).toHaveLength(0)
      await vi.advanceTimersByTimeAsync(60)
      expect(fake.argsOf('preview_rename')).toEqual([
        { files: [['/a/1.txt', '1.txt']], rules: [{ type: 'insert', text: 'xyz', position: 0 }] },
      ])
      expect(w.findAll('.rename-row')).toHaveLength(1)
      await drop(fake, ['/a/2.txt'])
      await vi.advanceTimersByTimeAsync(150)
      expect(fake.argsOf('preview_rename')).toHaveLength(2)
      expect(fake.argsOf('preview_rename')[1].files).toHaveLength(2)
    } finally {
      vi.useRealTimers()
    }
  })

  test('a reply to an earlier chain does not replace the preview of the current one', async () => {
    // Fake timers: on a slow machine the live preview would otherwise add requests of its own.
    vi.useFakeTimers()
    try {
      const replies: ((p: RenamePreview) => void)[] = []
      const { fake, w } = await view({ preview_rename: () => new Promise((r) => replies.push(r)) })
      await drop(fake, ['/a/1.txt'])
      await addItem(w, '重命名规则', '+ 插入')
      await button(w, '预览').trigger('click')
      await drop(fake, ['/a/2.txt'])
      await button(w, '预览').trigger('click')
      expect(replies).toHaveLength(2)
      replies[1](okPreview(2))
      replies[0](okPreview(1))
      await flushPromises()
      expect(w.findAll('.rename-row')).toHaveLength(2)
    } finally {
      vi.useRealTimers()
    }
  })
})

describe('the list follows the batches', () => {
  test('after a rename the list holds the new paths and the preview is of them; a second rename sends them', async () => {
    const { fake, w } = await view({
      execute_rename: (a) => (a.files as string[][]).map(([p]) => [p, p.replace('photo', 'img')]),
    })
    await drop(fake, ['/d/photo1.jpg', '/d/photo2.jpg'])
    await addItem(w, '重命名规则', '+ 插入')
    await click(w, '执行')
    expect(w.findAll('.file-row .name').map((n) => n.text())).toEqual(['img1.jpg', 'img2.jpg'])
    await vi.waitFor(() =>
      expect(fake.argsOf('preview_rename').at(-1)!.files).toEqual([
        ['/d/img1.jpg', 'img1.jpg'],
        ['/d/img2.jpg', 'img2.jpg'],
      ]),
    )
    await flushPromises()
    await click(w, '执行')
    expect(fake.argsOf('execute_rename')[1].files).toEqual([
      ['/d/img1.jpg', 'img1.jpg'],
      ['/d/img2.jpg', 'img2.jpg'],
    ])
  })

  test.each([
    ['all restored', { restored: [{ from: '/d/b.txt', to: '/d/a.txt' }], failed: [] }, ['a.txt', 'c.txt'], '撤销成功'],
    [
      'a part restored',
      { restored: [{ from: '/d/b.txt', to: '/d/a.txt' }], failed: [{ path: '/d/c.txt', error: '目标已存在' }] },
      ['a.txt', 'c.txt'],
      '撤销未完成: 已恢复 1 个文件，1 个未能恢复\n/d/c.txt: 目标已存在',
    ],
    ['an output removed', { restored: [{ from: '/d/c.txt', to: null }], failed: [] }, ['b.txt'], '撤销成功'],
    ['an older core', null, ['b.txt', 'c.txt'], '撤销成功'],
  ] as const)('undo with %s: the list is where the files are now, and the box says so', async (_n, outcome, names, text) => {
    const { fake, w } = await view({
      list_undo: () => [{ id: 'r1', timestamp: '', operation: 'rename', file_count: 1, description: '' }],
      undo_operation: () => outcome,
    })
    await drop(fake, ['/d/b.txt', '/d/c.txt'])
    await click(w, '撤销')
    expect(w.findAll('.file-row .name').map((n) => n.text())).toEqual(names)
    expect(dialogs.alerts()).toEqual([text])
  })

  test('a classify-move leaves the moved files at their new paths in the list; results in the order sent', async () => {
    const { fake, w } = await view({
      execute_file_ops: () => [
        { path: '/in/b.txt', new_path: null, error: 'denied (os error 13)', checksum: null },
        { path: '/in/a.jpg', new_path: '/out/图片/a.jpg', error: null, checksum: null },
      ],
    })
    await drop(fake, ['/in/a.jpg', '/in/b.txt'])
    await addItem(w, '文件操作', '+ 分类移动')
    await click(w, '执行')
    expect(w.findAll('.file-list .file-row .name').map((n) => [n.text(), n.attributes('title')])).toEqual([
      ['a.jpg', '/out/图片/a.jpg'],
      ['b.txt', '/in/b.txt'],
    ])
    expect(w.findAll('.preview-panel .name').map((n) => n.text())).toEqual(['a.jpg', 'b.txt'])
  })
})

describe('busy state, progress and cancel', () => {
  async function running(section: string, add: string, command: string) {
    let finish: (v: unknown) => void = () => {}
    const { fake, w } = await view({
      [command]: () => new Promise((r) => (finish = r)),
      cancel_batch: () => null,
    })
    await drop(fake, ['/p/1.jpg', '/p/2.jpg', '/p/3.jpg'])
    await addItem(w, section, add)
    await button(w, '执行').trigger('click')
    await flushPromises()
    return { fake, w, finish: (v: unknown) => finish(v) }
  }

  test('an image batch shows its progress and can be cancelled; the busy buttons come back after', async () => {
    const { fake, w, finish } = await running('图片处理', '+ 旋转', 'execute_image_ops')
    expect(button(w, '执行中...').attributes('disabled')).toBeDefined()
    expect(button(w, '撤销').attributes('disabled')).toBeDefined()
    fake.emit('tolvik://progress', { command: 'execute_image_ops', done: 1, total: 3 })
    await flushPromises()
    expect(w.find('.progress-text').text()).toBe('已处理 1 / 3')
    expect(w.find('.progress-fill').attributes('style')).toContain('width: 33.3')
    await click(w, '取消')
    expect(fake.names()).toContain('cancel_batch')
    expect(button(w, '取消').attributes('disabled')).toBeDefined()
    finish([
      { original_path: '/p/2.jpg', new_path: null, error: '已取消', original_size: 1, new_size: null },
      { original_path: '/p/1.jpg', new_path: '/p/1.jpg', error: null, original_size: 1, new_size: 1 },
      { original_path: '/p/3.jpg', new_path: null, error: '已取消', original_size: 1, new_size: null },
    ])
    await flushPromises()
    expect(w.find('.progress').exists()).toBe(false)
    expect(button(w, '执行').attributes('disabled')).toBeUndefined()
    expect(w.findAll('.image-row .name').map((n) => n.text())).toEqual(['1.jpg', '2.jpg', '3.jpg'])
    expect(w.findAll('.image-row .tag').map((n) => n.text())).toEqual(['已取消', '已取消'])
    expect(dialogs.alerts()).toEqual(['图片处理已取消：已完成 1 个，已取消 2 个'])
  })

  test('a rename batch shows its progress but offers no cancel', async () => {
    const { fake, w, finish } = await running('重命名规则', '+ 插入', 'execute_rename')
    fake.emit('tolvik://progress', { command: 'execute_rename', done: 2, total: 3 })
    await flushPromises()
    expect(w.find('.progress-text').text()).toBe('已处理 2 / 3')
    expect(w.findAll('button').some((b) => b.text() === '取消')).toBe(false)
    finish([])
  })

  test('a folder scan shows how many files it found', async () => {
    let finish: (v: unknown) => void = () => {}
    const { fake, w } = await view({
      'plugin:dialog|open': () => '/big',
      scan_folder: () => new Promise((r) => (finish = r)),
    })
    await button(w, '添加文件夹').trigger('click')
    await flushPromises()
    fake.emit('tolvik://progress', { command: 'scan_folder', done: 12000, total: null })
    await flushPromises()
    expect(w.find('.progress-text').text()).toBe('已找到 12000 个文件')
    expect(w.find('.progress-bar').exists()).toBe(false)
    finish(['/big/1'])
    await flushPromises()
    expect(w.find('.progress').exists()).toBe(false)
    expect(w.findAll('.file-row')).toHaveLength(1)
  })
})
