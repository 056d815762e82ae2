// The editor's item types declared once: add-button caption, label, default fields and the
// dialog's controls. The editor, the flattening and the tests all read this table.
import type { ChainItem, FlatItem, Params, Section } from '../bridge/types'
import { t } from '../i18n'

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

// The table names its texts by message key; each becomes a property that reads the text in the
// page's language whenever it is shown (so a change of language shows at once).
const TEXTS = new Set(['button', 'label', 'text', 'placeholder'])
function localized<T extends object>(value: T): T {
  for (const [name, v] of Object.entries(value)) {
    if (typeof v === 'string' && TEXTS.has(name) && v.startsWith('chain.'))
      Object.defineProperty(value, name, { get: () => t(v), enumerable: true })
    else if (v && typeof v === 'object') localized(v)
  }
  return value
}

const positions: Choice[] = [
  { value: 'center', text: 'chain.choices.center' },
  { value: 'bottom-right', text: 'chain.choices.bottomRight' },
  { value: 'top-left', text: 'chain.choices.topLeft' },
  { value: 'tile', text: 'chain.choices.tile' },
]
const same = (...values: string[]): Choice[] => values.map((v) => ({ value: v, text: v }))
const tristate = (on: string, off: string): Choice[] => [
  { value: null, text: 'chain.choices.unchanged' },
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
const quality = num('chain.fields.quality', 'quality', { min: 1, max: 100 })

export const ITEM_TYPES: readonly ItemType[] = localized([
  {
    type: 'replace',
    section: 'rename',
    button: 'chain.types.replace.button',
    label: 'chain.types.replace.label',
    defaults: () => ({ find: '', replace: '', use_regex: false, ignore_case: false }),
    fields: [
      text('chain.fields.find', 'find', 'chain.fields.findHint'),
      text('chain.fields.replace', 'replace', 'chain.fields.replaceHint'),
      { kind: 'check', label: 'chain.fields.useRegex', key: 'use_regex' },
      { kind: 'check', label: 'chain.fields.ignoreCase', key: 'ignore_case' },
    ],
  },
  {
    type: 'insert',
    section: 'rename',
    button: 'chain.types.insert.button',
    label: 'chain.types.insert.label',
    defaults: () => ({ text: '', position: 0 }),
    fields: [text('chain.fields.insertText', 'text', 'chain.fields.insertHint'), num('chain.fields.position', 'position', { min: 0 })],
  },
  {
    type: 'number',
    section: 'rename',
    button: 'chain.types.number.button',
    label: 'chain.types.number.label',
    defaults: () => ({ start: 1, step: 1, digits: 3, prefix: '', suffix: '' }),
    fields: [
      num('chain.fields.start', 'start', { min: 0 }),
      num('chain.fields.step', 'step', { min: 1 }),
      num('chain.fields.digits', 'digits', { min: 1, max: 10 }),
      text('chain.fields.prefix', 'prefix', 'chain.fields.prefixHint'),
      text('chain.fields.suffix', 'suffix', 'chain.fields.suffixHint'),
    ],
  },
  {
    type: 'date',
    section: 'rename',
    button: 'chain.types.date.button',
    label: 'chain.types.date.label',
    defaults: () => ({ format: 'YYYYMMDD' }),
    fields: [
      {
        kind: 'select',
        label: 'chain.fields.dateFormat',
        key: 'format',
        choices: same('YYYYMMDD', 'YYYY-MM-DD', 'YYYY-MM-DD_HH-mm-ss'),
      },
    ],
  },
  {
    type: 'ext_case',
    section: 'rename',
    button: 'chain.types.ext_case.button',
    label: 'chain.types.ext_case.label',
    defaults: () => ({ mode: 'lower' }),
    fields: [
      {
        kind: 'select',
        label: 'chain.fields.mode',
        key: 'mode',
        choices: [
          { value: 'lower', text: 'chain.choices.lower' },
          { value: 'upper', text: 'chain.choices.upper' },
          { value: 'capitalize', text: 'chain.choices.capitalize' },
        ],
      },
    ],
  },
  {
    type: 'regex',
    section: 'rename',
    button: 'chain.types.regex.button',
    label: 'chain.types.regex.label',
    defaults: () => ({ pattern: '', capture_group: 1 }),
    fields: [
      text('chain.fields.pattern', 'pattern', 'chain.fields.patternHint'),
      num('chain.fields.captureGroup', 'capture_group', { min: 1 }),
    ],
  },
  {
    type: 'resize',
    section: 'image',
    button: 'chain.types.resize.button',
    label: 'chain.types.resize.label',
    defaults: () => ({ width: null, height: null, keep_aspect: true }),
    fields: [
      num('chain.fields.width', 'width', { placeholder: 'chain.fields.widthHint' }, 'null'),
      num('chain.fields.height', 'height', { placeholder: 'chain.fields.heightHint' }, 'null'),
      { kind: 'check', label: 'chain.fields.keepAspect', key: 'keep_aspect' },
    ],
  },
  {
    type: 'convert',
    section: 'image',
    button: 'chain.types.convert.button',
    label: 'chain.types.convert.label',
    defaults: () => ({ format: 'jpeg', quality: 85 }),
    fields: [
      {
        kind: 'select',
        label: 'chain.fields.format',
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
    button: 'chain.types.compress.button',
    label: 'chain.types.compress.label',
    defaults: () => ({ quality: 85 }),
    fields: [quality],
  },
  {
    type: 'rotate',
    section: 'image',
    button: 'chain.types.rotate.button',
    label: 'chain.types.rotate.label',
    defaults: () => ({ degrees: 90 }),
    fields: [num('chain.fields.degrees', 'degrees', { step: 90 })],
  },
  {
    type: 'strip_exif',
    section: 'image',
    button: 'chain.types.strip_exif.button',
    label: 'chain.types.strip_exif.label',
    defaults: () => ({}),
    fields: [],
  },
  {
    type: 'watermark',
    section: 'image',
    button: 'chain.types.watermark.button',
    label: 'chain.types.watermark.label',
    defaults: () => ({ text: '', font_size: 24, color: '#FFFFFF80', position: 'center' }),
    fields: [
      text('chain.fields.watermarkText', 'text', 'chain.fields.watermarkHint'),
      num('chain.fields.fontSize', 'font_size', { min: 8, max: 120 }),
      text('chain.fields.color', 'color', '#FFFFFF80'),
      { kind: 'select', label: 'chain.fields.place', key: 'position', choices: positions },
    ],
  },
  {
    type: 'image_watermark',
    section: 'image',
    button: 'chain.types.image_watermark.button',
    label: 'chain.types.image_watermark.label',
    defaults: () => ({ image_path: '', position: 'center', opacity: 0.5 }),
    fields: [
      text('chain.fields.imagePath', 'image_path', 'chain.fields.imagePathHint'),
      { kind: 'select', label: 'chain.fields.place', key: 'position', choices: positions },
      num('chain.fields.opacity', 'opacity', { min: 0, max: 1, step: 0.1 }),
    ],
  },
  {
    type: 'round_corner',
    section: 'image',
    button: 'chain.types.round_corner.button',
    label: 'chain.types.round_corner.label',
    defaults: () => ({ radius: 20 }),
    fields: [],
  },
  {
    type: 'border',
    section: 'image',
    button: 'chain.types.border.button',
    label: 'chain.types.border.label',
    defaults: () => ({ width: 4, color: '#22D3EE' }),
    fields: [],
  },
  {
    type: 'crop',
    section: 'image',
    button: 'chain.types.crop.button',
    label: 'chain.types.crop.label',
    defaults: () => ({ x: 0, y: 0, width: 0, height: 0 }),
    fields: [],
  },
  {
    type: 'classify_move',
    section: 'file',
    button: 'chain.types.classify_move.button',
    label: 'chain.types.classify_move.label',
    defaults: () => ({ by: 'type', destination: '' }),
    fields: [
      {
        kind: 'select',
        label: 'chain.fields.by',
        key: 'by',
        choices: [
          { value: 'type', text: 'chain.choices.byType' },
          { value: 'date', text: 'chain.choices.byDate' },
          { value: 'size', text: 'chain.choices.bySize' },
        ],
      },
      text('chain.fields.destination', 'destination', 'chain.fields.destinationHint'),
    ],
  },
  {
    type: 'modify_attributes',
    section: 'file',
    button: 'chain.types.modify_attributes.button',
    label: 'chain.types.modify_attributes.label',
    defaults: () => ({ created_date: null, modified_date: null, read_only: null, hidden: null }),
    fields: [
      text('chain.fields.modifiedDate', 'modified_date', 'chain.fields.dateHint'),
      text('chain.fields.createdDate', 'created_date', 'chain.fields.dateHint'),
      { kind: 'select', label: 'chain.fields.readOnly', key: 'read_only', choices: tristate('chain.choices.setReadOnly', 'chain.choices.clearReadOnly') },
      { kind: 'select', label: 'chain.fields.hidden', key: 'hidden', choices: tristate('chain.choices.setHidden', 'chain.choices.clearHidden') },
    ],
  },
  {
    type: 'checksum',
    section: 'file',
    button: 'chain.types.checksum.button',
    label: 'chain.types.checksum.label',
    defaults: () => ({ algorithm: 'sha256' }),
    fields: [
      {
        kind: 'select',
        label: 'chain.fields.algorithm',
        key: 'algorithm',
        choices: [
          { value: 'md5', text: 'MD5' },
          { value: 'sha1', text: 'SHA1' },
          { value: 'sha256', text: 'SHA256' },
        ],
      },
    ],
  },
])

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
