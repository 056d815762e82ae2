// The palettes as the stylesheet defines them: every text colour of the light palette reads at
// a contrast of at least 4.5:1 on each light background, and each accent keeps its dark hue.
import fs from 'node:fs'
import path from 'node:path'
import { describe, expect, test } from 'vitest'

const css = fs.readFileSync(path.join(__dirname, '../src/styles/theme.css'), 'utf8')

function palette(selector: string): Record<string, string> {
  const at = css.indexOf(selector + ' {')
  expect(at, selector).toBeGreaterThanOrEqual(0)
  const body = css.slice(at, css.indexOf('}', at))
  return Object.fromEntries([...body.matchAll(/--([\w-]+):\s*(#[0-9a-f]{6});/gi)].map((m) => [m[1], m[2]]))
}
const dark = palette(":root[data-theme='dark']")
const light = palette(":root[data-theme='light']")

const rgb = (hex: string) => [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16) / 255)
function luminance(hex: string) {
  const [r, g, b] = rgb(hex).map((c) => (c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4))
  return 0.2126 * r + 0.7152 * g + 0.0722 * b
}
function contrast(a: string, b: string) {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x)
  return (hi + 0.05) / (lo + 0.05)
}
function hue(hex: string) {
  const [r, g, b] = rgb(hex)
  const max = Math.max(r, g, b)
  const d = max - Math.min(r, g, b)
  if (d === 0) return 0
  const h = max === r ? ((g - b) / d) % 6 : max === g ? (b - r) / d + 2 : (r - g) / d + 4
  return (h * 60 + 360) % 360
}
// The translucent red ground of conflict and error tags: a share of the palette's own red.
const tagShare = Number(/--danger-soft: color-mix\(in srgb, var\(--danger\) (\d+)%/.exec(css)![1]) / 100
function tagGround(background: string) {
  const over = rgb(light.danger)
  const under = rgb(background)
  return '#' + over.map((c, i) => Math.round((c * tagShare + under[i] * (1 - tagShare)) * 255).toString(16).padStart(2, '0')).join('')
}

const backgrounds = ['bg', 'bg2', 'bg3']
const texts = ['text', 'text2', 'muted', 'cyan', 'gold', 'danger', 'success', 'warning']

test('both palettes define the same colours', () => {
  expect(Object.keys(light).sort()).toEqual(Object.keys(dark).sort())
})

describe.each(texts)('light --%s', (name) => {
  test.each(backgrounds)('reads at 4.5:1 or more on --%s', (bg) => {
    expect(contrast(light[name], light[bg])).toBeGreaterThanOrEqual(4.5)
  })
})

test.each(backgrounds)('light --danger reads at 4.5:1 on a red tag over --%s', (bg) => {
  expect(contrast(light.danger, tagGround(light[bg]))).toBeGreaterThanOrEqual(4.5)
})

test.each(['cyan', 'gold', 'danger', 'success', 'warning'])('light --%s keeps the dark hue', (name) => {
  const d = Math.abs(hue(light[name]) - hue(dark[name]))
  expect(Math.min(d, 360 - d)).toBeLessThan(3)
})

test('the primary button text (the background on the accent) reads at 4.5:1 in both', () => {
  expect(contrast(light.bg, light.cyan)).toBeGreaterThanOrEqual(4.5)
  expect(contrast(dark.bg, dark.cyan)).toBeGreaterThanOrEqual(4.5)
})

// A colour written into a component is tuned for one palette and shows wrong in the other.
test('no stylesheet but the palettes writes a translucent colour of its own', () => {
  const root = path.join(__dirname, '../src')
  const sheets = fs.readdirSync(root, { recursive: true, encoding: 'utf8' }).filter((f) => /\.(vue|css)$/.test(f))
  const found = sheets
    .filter((f) => !f.endsWith('theme.css'))
    .filter((f) => /rgba?\(/.test(fs.readFileSync(path.join(root, f), 'utf8')))
  expect(found).toEqual([])
})
