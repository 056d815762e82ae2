import { mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, describe, expect, test } from 'vitest'
import { defineComponent, h, ref } from 'vue'
import RuleChain from '../src/components/RuleChain.vue'
import type { ChainItem, Section } from '../src/bridge/types'
import { choose, click, optionsOf } from './dom'

afterEach(() => (document.body.innerHTML = ''))

// The editor inside a parent that owns the lists, as the main view does.
function editor(section: Section, start: Partial<Record<'rules' | 'imageOps' | 'fileOps', ChainItem[]>> = {}) {
  const lists = {
    rules: ref<ChainItem[]>(start.rules ?? []),
    imageOps: ref<ChainItem[]>(start.imageOps ?? []),
    fileOps: ref<ChainItem[]>(start.fileOps ?? []),
  }
  const Host = defineComponent(() => () =>
    h(RuleChain, {
      section,
      rules: lists.rules.value,
      imageOps: lists.imageOps.value,
      fileOps: lists.fileOps.value,
      'onUpdate:rules': (l: ChainItem[]) => (lists.rules.value = l),
      'onUpdate:imageOps': (l: ChainItem[]) => (lists.imageOps.value = l),
      'onUpdate:fileOps': (l: ChainItem[]) => (lists.fileOps.value = l),
    }),
  )
  const w = mount(Host, { attachTo: document.body })
  return { w, lists }
}

const fieldLabels = (w: VueWrapper) =>
  w.findAll('.dialog-body .field > label, .dialog-body .check').map((l) => l.text())

describe('adding', () => {
  test('"+ 替换" appends an enabled item with its defaults and opens its dialog', async () => {
    const { w, lists } = editor('rename')
    await click(w, '+ 替换')
    expect(lists.rules.value).toEqual([
      { type: 'replace', enabled: true, params: { find: '', replace: '', use_regex: false, ignore_case: false } },
    ])
    expect(w.find('.dialog-head').text()).toContain('替换')
    await w.find('input[placeholder="查找文本或正则"]').setValue('IMG')
    expect(w.find('.item .params').text()).toBe('{"find":"IMG","replace":"","use_regex":false,"ignore_case":false}')
  })

  test('closing by the overlay keeps what was typed; the dialog does not reopen for listed items', async () => {
    const { w, lists } = editor('rename')
    await click(w, '+ 插入')
    await w.find('input[placeholder="要插入的文本"]').setValue('x_')
    await w.find('.overlay').trigger('click')
    expect(w.find('.dialog').exists()).toBe(false)
    expect(lists.rules.value[0].params).toEqual({ text: 'x_', position: 0 })
    await w.find('.item').trigger('click')
    expect(w.find('.dialog').exists()).toBe(false)
  })

  test.each([['完成'], ['×']])('"%s" closes the dialog', async (text) => {
    const { w } = editor('image')
    await click(w, '+ 旋转')
    await w.findAll('.dialog button').find((b) => b.text() === text)!.trigger('click')
    expect(w.find('.dialog').exists()).toBe(false)
  })

  test('a click inside the panel keeps it open', async () => {
    const { w } = editor('image')
    await click(w, '+ 旋转')
    await w.find('.dialog-body').trigger('click')
    expect(w.find('.dialog').exists()).toBe(true)
  })
})

describe('dialog fields', () => {
  test.each([
    ['rename', '+ 替换', ['查找', '替换为', ' 使用正则', ' 忽略大小写']],
    ['rename', '+ 插入', ['插入文本', '位置 (0=开头)']],
    ['rename', '+ 编号', ['起始值', '步长', '位数', '前缀', '后缀']],
    ['rename', '+ 日期', ['日期格式']],
    ['rename', '+ 扩展名大小写', ['模式']],
    ['rename', '+ 正则提取', ['正则表达式', '捕获组 (从1开始)']],
    ['image', '+ 改尺寸', ['宽度 (留空=不限制)', '高度 (留空=不限制)', ' 保持比例']],
    ['image', '+ 转格式', ['目标格式', '质量 (1-100)']],
    ['image', '+ 压缩', ['质量 (1-100)']],
    ['image', '+ 旋转', ['角度']],
    ['image', '+ 去EXIF', []],
    ['image', '+ 水印', ['水印文字', '字体大小', '颜色 (#RRGGBBAA)', '位置']],
    ['image', '+ 图片水印', ['水印图片路径', '位置', '透明度 (0-1)']],
    ['image', '+ 圆角', []],
    ['image', '+ 边框', []],
    ['image', '+ 裁剪', []],
    ['file', '+ 分类移动', ['分类依据', '目标目录']],
    ['file', '+ 属性修改', ['修改日期', '创建日期', '只读', '隐藏']],
    ['file', '+ 校验和', ['算法']],
  ] as const)('%s %s shows %j', async (section, add, labels) => {
    const { w } = editor(section)
    await click(w, add)
    expect(fieldLabels(w).map((l) => (l.startsWith(' ') ? l : l.trim()))).toEqual(
      labels.map((l) => (l.startsWith(' ') ? l.trim() : l)),
    )
  })

  test.each([
    ['+ 编号', 'input[type=number]', 0, '7', 'start', 7],
    ['+ 正则提取', 'input[type=number]', 0, '2', 'capture_group', 2],
    ['+ 编号', 'input[type=number]', 2, '', 'digits', ''],
  ] as const)('%s: a number control holds a number (%j -> %j)', async (add, sel, i, typed, key, value) => {
    const { w, lists } = editor('rename')
    await click(w, add)
    await w.findAll(sel)[i].setValue(typed)
    expect(lists.rules.value[0].params[key]).toBe(value)
  })

  test('an emptied resize width means no limit (null); a typed one is a number', async () => {
    const { w, lists } = editor('image')
    await click(w, '+ 改尺寸')
    const [width, height] = w.findAll('input[type=number]')
    expect(width.attributes('placeholder')).toBe('如 1920')
    await width.setValue('1920')
    await height.setValue('1080')
    await height.setValue('')
    expect(lists.imageOps.value[0].params).toEqual({ width: 1920, height: null, keep_aspect: true })
  })

  test('bounds and steps are those of the spinners', async () => {
    const { w } = editor('image')
    await click(w, '+ 图片水印')
    const opacity = w.find('input[type=number]')
    expect([opacity.attributes('min'), opacity.attributes('max'), opacity.attributes('step')]).toEqual(['0', '1', '0.1'])
  })

  test('the tri-state choices store null, true or false', async () => {
    const { w, lists } = editor('file')
    await click(w, '+ 属性修改')
    const [readOnly, hidden] = w.findAll('.select-field')
    expect(await optionsOf(readOnly)).toEqual(['不修改', '设为只读', '取消只读'])
    expect(await optionsOf(hidden)).toEqual(['不修改', '设为隐藏', '取消隐藏'])
    await choose(readOnly, 1)
    await choose(hidden, 2)
    expect(lists.fileOps.value[0].params).toMatchObject({ read_only: true, hidden: false })
    await choose(readOnly, 0)
    expect(lists.fileOps.value[0].params.read_only).toBeNull()
  })

  test('a text field that is emptied holds the empty text', async () => {
    const { w, lists } = editor('file')
    await click(w, '+ 属性修改')
    const modified = w.findAll('input[type=text]')[0]
    await modified.setValue('2026-12-06 10:00:00')
    await modified.setValue('')
    expect(lists.fileOps.value[0].params.modified_date).toBe('')
    expect(lists.fileOps.value[0].params.created_date).toBeNull()
  })

  test.each([
    ['+ 转格式', ['JPEG', 'PNG', 'BMP'], 'png'],
    ['+ 水印', ['居中', '右下', '左上', '平铺'], 'tile'],
  ] as const)('%s offers %j', async (add, texts, pick) => {
    const { w, lists } = editor('image')
    await click(w, add)
    const field = w.find('.select-field')
    expect(await optionsOf(field)).toEqual(texts)
    const at = { png: 1, tile: 3 }[pick]
    await choose(field, at)
    expect(Object.values(lists.imageOps.value[0].params)).toContain(pick)
    expect(field.find('.select-button').text()).toBe(texts[at])
  })
})

describe('rows', () => {
  const rule = (type: string, enabled = true): ChainItem => ({ type, enabled, params: {} })

  test('clearing a tick box greys the row and keeps the item with enabled false', async () => {
    const start = [rule('replace'), rule('insert')]
    const { w, lists } = editor('rename', { rules: start })
    await w.findAll('.item input[type=checkbox]')[1].setValue(false)
    expect(lists.rules.value.map((r) => r.enabled)).toEqual([true, false])
    expect(lists.rules.value[1]).not.toBe(start[1])
    expect(w.findAll('.item').map((r) => r.classes('disabled'))).toEqual([false, true])
  })

  test('remove drops the item at its index', async () => {
    const { w, lists } = editor('image', {
      imageOps: [rule('rotate'), rule('crop'), rule('border')],
    })
    await w.findAll('.item .remove')[1].trigger('click')
    expect(lists.imageOps.value.map((r) => r.type)).toEqual(['rotate', 'border'])
  })

  test.each([
    ['rename', '点击上方按钮添加规则'],
    ['image', '点击上方按钮添加图片处理操作'],
    ['file', '点击上方按钮添加文件操作'],
  ] as const)('an empty %s list shows its hint', (section, hint) => {
    expect(editor(section).w.find('.hint').text()).toBe(hint)
  })

  test('image and file rows have no tick box; an unknown type shows itself', () => {
    const { w } = editor('file', { fileOps: [rule('checksum'), rule('shred')] })
    expect(w.find('input[type=checkbox]').exists()).toBe(false)
    expect(w.findAll('.item .label').map((l) => l.text())).toEqual(['校验和', 'shred'])
  })

  test('only the current section\'s buttons and list show', () => {
    const { w } = editor('image', { rules: [rule('replace')] })
    expect(w.findAll('.add').map((b) => b.text())).toEqual([
      '+ 改尺寸', '+ 转格式', '+ 压缩', '+ 旋转', '+ 去EXIF', '+ 水印', '+ 图片水印', '+ 圆角', '+ 边框', '+ 裁剪',
    ])
    expect(w.find('.item').exists()).toBe(false)
  })
})

describe('dialog keys', () => {
  const key = (w: VueWrapper, k: string, target = '.dialog-body input') =>
    w.find(target).trigger('keydown', { key: k })

  test('the first field has the focus; Enter keeps what was typed and closes', async () => {
    const { w, lists } = editor('rename')
    await click(w, '+ 替换')
    expect(document.activeElement).toBe(w.find('.dialog-body input').element)
    await w.find('.dialog-body input').setValue('a')
    await key(w, 'Enter')
    expect(w.find('.dialog').exists()).toBe(false)
    expect(lists.rules.value[0].params.find).toBe('a')
  })

  test('Escape on a new item adds nothing; on an edited one it brings the old fields back', async () => {
    const { w, lists } = editor('rename')
    await click(w, '+ 插入')
    await key(w, 'Escape')
    expect(lists.rules.value).toHaveLength(0)
    await click(w, '+ 插入')
    await w.find('.dialog-body input').setValue('keep')
    await click(w, '完成')
    await w.find('.item .edit').trigger('click')
    await w.find('.dialog-body input').setValue('changed')
    expect(w.find('.item .params').text()).toContain('changed')
    await key(w, 'Escape')
    expect(w.find('.dialog').exists()).toBe(false)
    expect(lists.rules.value).toHaveLength(1)
    expect(lists.rules.value[0].params.text).toBe('keep')
  })

  test('Tab stays inside the dialog, from the last control to the first and back', async () => {
    const { w } = editor('rename')
    await click(w, '+ 替换')
    const all = w.findAll('.dialog input, .dialog button').map((x) => x.element as HTMLElement)
    all.at(-1)!.focus()
    await w.find('.dialog-foot button').trigger('keydown', { key: 'Tab' })
    expect(document.activeElement).toBe(all[0])
    await w.find('.dialog-head .close').trigger('keydown', { key: 'Tab', shiftKey: true })
    expect(document.activeElement).toBe(all.at(-1))
  })

  test('every row\'s "×" is a button the keyboard reaches', async () => {
    const { w } = editor('rename', { rules: [{ type: 'insert', enabled: true, params: { text: '', position: 0 } }] })
    const remove = w.find('.item .remove')
    expect(remove.element.tagName).toBe('BUTTON')
    expect(getComputedStyle(remove.element).visibility).not.toBe('hidden')
  })
})
