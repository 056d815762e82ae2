// The editor's item types declared once: add-button caption, label, default fields and the
// dialog's controls. The editor, the flattening and the tests all read this table.
import type { ChainItem, FlatItem, Params, Section } from '../bridge/types'

export interface Choice {
  value: unknown
  text: string
}

export type Field =
  | { kind: 'text'; label: string; key: string; placeholder?: string }
  | {
      kind: 'number'
      label: string
      key: string
      placeholder?: string
      min?: number
      max?: number
      step?: number
      /** What an emptied control holds: null where the command takes "no limit". */
      empty: 'null' | 'text'
    }
  | { kind: 'check'; label: string; key: string }
  | { kind: 'select'; label: string; key: string; choices: Choice[] }

export interface ItemType {
  type: string
  section: Section
  button: string
  label: string
  defaults: () => Params
  fields: Field[]
}

const positions: Choice[] = [
  { value: 'center', text: '居中' },
  { value: 'bottom-right', text: '右下' },
  { value: 'top-left', text: '左上' },
  { value: 'tile', text: '平铺' },
]
const same = (...values: string[]): Choice[] => values.map((v) => ({ value: v, text: v }))
const tristate = (on: string, off: string): Choice[] => [
  { value: null, text: '不修改' },
  { value: true, text: on },
  { value: false, text: off },
]
const num = (
  label: string,
  key: string,
  bounds: { min?: number; max?: number; step?: number; placeholder?: string } = {},
  empty: 'null' | 'text' = 'text',
): Field => ({ kind: 'number', label, key, empty, ...bounds })
const text = (label: string, key: string, placeholder?: string): Field => ({
  kind: 'text',
  label,
  key,
  placeholder,
})
const quality = num('质量 (1-100)', 'quality', { min: 1, max: 100 })

export const ITEM_TYPES: readonly ItemType[] = [
  {
    type: 'replace',
    section: 'rename',
    button: '+ 替换',
    label: '替换',
    defaults: () => ({ find: '', replace: '', use_regex: false, ignore_case: false }),
    fields: [
      text('查找', 'find', '查找文本或正则'),
      text('替换为', 'replace', '替换文本'),
      { kind: 'check', label: ' 使用正则', key: 'use_regex' },
      { kind: 'check', label: ' 忽略大小写', key: 'ignore_case' },
    ],
  },
  {
    type: 'insert',
    section: 'rename',
    button: '+ 插入',
    label: '插入',
    defaults: () => ({ text: '', position: 0 }),
    fields: [text('插入文本', 'text', '要插入的文本'), num('位置 (0=开头)', 'position', { min: 0 })],
  },
  {
    type: 'number',
    section: 'rename',
    button: '+ 编号',
    label: '编号',
    defaults: () => ({ start: 1, step: 1, digits: 3, prefix: '', suffix: '' }),
    fields: [
      num('起始值', 'start', { min: 0 }),
      num('步长', 'step', { min: 1 }),
      num('位数', 'digits', { min: 1, max: 10 }),
      text('前缀', 'prefix', '如 photo_'),
      text('后缀', 'suffix', '如 _backup'),
    ],
  },
  {
    type: 'date',
    section: 'rename',
    button: '+ 日期',
    label: '日期',
    defaults: () => ({ format: 'YYYYMMDD' }),
    fields: [
      {
        kind: 'select',
        label: '日期格式',
        key: 'format',
        choices: same('YYYYMMDD', 'YYYY-MM-DD', 'YYYY-MM-DD_HH-mm-ss'),
      },
    ],
  },
  {
    type: 'ext_case',
    section: 'rename',
    button: '+ 扩展名大小写',
    label: '扩展名大小写',
    defaults: () => ({ mode: 'lower' }),
    fields: [
      {
        kind: 'select',
        label: '模式',
        key: 'mode',
        choices: [
          { value: 'lower', text: '小写' },
          { value: 'upper', text: '大写' },
          { value: 'capitalize', text: '首字母大写' },
        ],
      },
    ],
  },
  {
    type: 'regex',
    section: 'rename',
    button: '+ 正则提取',
    label: '正则提取',
    defaults: () => ({ pattern: '', capture_group: 1 }),
    fields: [
      text('正则表达式', 'pattern', '如 (\\d{4})'),
      num('捕获组 (从1开始)', 'capture_group', { min: 1 }),
    ],
  },
  {
    type: 'resize',
    section: 'image',
    button: '+ 改尺寸',
    label: '改尺寸',
    defaults: () => ({ width: null, height: null, keep_aspect: true }),
    fields: [
      num('宽度 (留空=不限制)', 'width', { placeholder: '如 1920' }, 'null'),
      num('高度 (留空=不限制)', 'height', { placeholder: '如 1080' }, 'null'),
      { kind: 'check', label: ' 保持比例', key: 'keep_aspect' },
    ],
  },
  {
    type: 'convert',
    section: 'image',
    button: '+ 转格式',
    label: '转格式',
    defaults: () => ({ format: 'jpeg', quality: 85 }),
    fields: [
      {
        kind: 'select',
        label: '目标格式',
        key: 'format',
        choices: [
          { value: 'jpeg', text: 'JPEG' },
          { value: 'png', text: 'PNG' },
          { value: 'bmp', text: 'BMP' },
        ],
      },
      quality,
    ],
  },
  {
    type: 'compress',
    section: 'image',
    button: '+ 压缩',
    label: '压缩质量',
    defaults: () => ({ quality: 85 }),
    fields: [quality],
  },
  {
    type: 'rotate',
    section: 'image',
    button: '+ 旋转',
    label: '旋转',
    defaults: () => ({ degrees: 90 }),
    fields: [num('角度', 'degrees', { step: 90 })],
  },
  {
    type: 'strip_exif',
    section: 'image',
    button: '+ 去EXIF',
    label: '去EXIF',
    defaults: () => ({}),
    fields: [],
  },
  {
    type: 'watermark',
    section: 'image',
    button: '+ 水印',
    label: '加水印',
    defaults: () => ({ text: '', font_size: 24, color: '#FFFFFF80', position: 'center' }),
    fields: [
      text('水印文字', 'text', '如 © 拓序客'),
      num('字体大小', 'font_size', { min: 8, max: 120 }),
      text('颜色 (#RRGGBBAA)', 'color', '#FFFFFF80'),
      { kind: 'select', label: '位置', key: 'position', choices: positions },
    ],
  },
  {
    type: 'image_watermark',
    section: 'image',
    button: '+ 图片水印',
    label: '图片水印',
    defaults: () => ({ image_path: '', position: 'center', opacity: 0.5 }),
    fields: [
      text('水印图片路径', 'image_path', '如 D:\\logo.png'),
      { kind: 'select', label: '位置', key: 'position', choices: positions },
      num('透明度 (0-1)', 'opacity', { min: 0, max: 1, step: 0.1 }),
    ],
  },
  {
    type: 'round_corner',
    section: 'image',
    button: '+ 圆角',
    label: '圆角',
    defaults: () => ({ radius: 20 }),
    fields: [],
  },
  {
    type: 'border',
    section: 'image',
    button: '+ 边框',
    label: '边框',
    defaults: () => ({ width: 4, color: '#22D3EE' }),
    fields: [],
  },
  {
    type: 'crop',
    section: 'image',
    button: '+ 裁剪',
    label: '裁剪',
    defaults: () => ({ x: 0, y: 0, width: 0, height: 0 }),
    fields: [],
  },
  {
    type: 'classify_move',
    section: 'file',
    button: '+ 分类移动',
    label: '分类移动',
    defaults: () => ({ by: 'type', destination: '' }),
    fields: [
      {
        kind: 'select',
        label: '分类依据',
        key: 'by',
        choices: [
          { value: 'type', text: '按类型' },
          { value: 'date', text: '按日期' },
          { value: 'size', text: '按大小' },
        ],
      },
      text('目标目录', 'destination', '如 D:\\归档'),
    ],
  },
  {
    type: 'modify_attributes',
    section: 'file',
    button: '+ 属性修改',
    label: '属性修改',
    defaults: () => ({ created_date: null, modified_date: null, read_only: null, hidden: null }),
    fields: [
      text('修改日期', 'modified_date', '如 2026-12-06 10:00:00'),
      text('创建日期', 'created_date', '如 2026-12-06 10:00:00'),
      { kind: 'select', label: '只读', key: 'read_only', choices: tristate('设为只读', '取消只读') },
      { kind: 'select', label: '隐藏', key: 'hidden', choices: tristate('设为隐藏', '取消隐藏') },
    ],
  },
  {
    type: 'checksum',
    section: 'file',
    button: '+ 校验和',
    label: '校验和',
    defaults: () => ({ algorithm: 'sha256' }),
    fields: [
      {
        kind: 'select',
        label: '算法',
        key: 'algorithm',
        choices: [
          { value: 'md5', text: 'MD5' },
          { value: 'sha1', text: 'SHA1' },
          { value: 'sha256', text: 'SHA256' },
        ],
      },
    ],
  },
]

const byType = new Map(ITEM_TYPES.map((t) => [t.type, t]))

export function typesOf(section: Section): ItemType[] {
  return ITEM_TYPES.filter((t) => t.section === section)
}

export function itemType(type: string): ItemType | undefined {
  return byType.get(type)
}

/** The label rows and the dialog show; an unknown type shows itself. */
export function labelOf(type: string): string {
  return byType.get(type)?.label ?? type
}

export function newItem(type: ItemType): ChainItem {
  return type.section === 'rename'
    ? { type: type.type, enabled: true, params: type.defaults() }
    : { type: type.type, params: type.defaults(), enabled: true }
}

/** The batch commands' form: "type" first, then the fields, without "enabled". */
export function flatten(item: ChainItem): FlatItem {
  return { type: item.type, ...item.params }
}

export function flattenRules(rules: readonly ChainItem[]): FlatItem[] {
  return rules.filter((r) => r.enabled).map(flatten)
}

export function flattenOps(ops: readonly ChainItem[]): FlatItem[] {
  return ops.map(flatten)
}

/** The value a number control holds after an edit. */
export function numberValue(raw: string, empty: 'null' | 'text'): number | string | null {
  if (raw === '') return empty === 'null' ? null : ''
  const n = Number.parseFloat(raw)
  return Number.isNaN(n) ? raw : n
}
