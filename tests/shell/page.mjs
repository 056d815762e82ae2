// WebDriver roads on the real window (plain HTTP to WebKitWebDriver): node page.mjs DRIVER APP
// With TOLVIK_SHOTS set to a folder, each view is also saved there as a PNG of the window.
import assert from 'node:assert/strict'
import fs from 'node:fs'
import path from 'node:path'

const [driver, app] = process.argv.slice(2)
let session = null

async function wd(method, route, body) {
  const res = await fetch(driver + (session ? `/session/${session}` : '') + route, {
    method,
    headers: { 'content-type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  })
  const json = await res.json()
  if (!res.ok) throw new Error(`${method} ${route}: ${JSON.stringify(json.value)}`)
  return json.value
}

// The W3C web element identifier: a found element is an object with this one member.
const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf'
const script = (src, ...args) => wd('POST', '/execute/sync', { script: src, args })
const shots = process.env.TOLVIK_SHOTS

// Saves the window as NAME.png once transitions have ended and two frames have been painted.
async function shot(name) {
  if (!shots) return
  await wd('POST', '/execute/async', {
    script: `const done = arguments[0]
      Promise.all(document.getAnimations().map((a) => a.finished)).then(() =>
        requestAnimationFrame(() => requestAnimationFrame(() => done(true))))`,
    args: [],
  })
  fs.mkdirSync(shots, { recursive: true })
  fs.writeFileSync(path.join(shots, name + '.png'), Buffer.from(await wd('GET', '/screenshot'), 'base64'))
}

async function until(what, fn, seconds = 20) {
  const end = Date.now() + seconds * 1000
  for (;;) {
    const v = await fn().catch(() => undefined)
    if (v) return v
    if (Date.now() > end) throw new Error('timed out waiting for ' + what)
    await new Promise((r) => setTimeout(r, 100))
  }
}

// Finds a button by its text and clicks it the way a user does (a WebDriver click).
async function clickButton(text) {
  const el = await until(`button ${text}`, async () => {
    const found = await wd('POST', '/elements', { using: 'xpath', value: `//button[normalize-space(.)='${text}']` })
    return found[0]
  })
  await wd('POST', `/element/${el[ELEMENT]}/click`, {})
}

const created = await wd('POST', '/session', {
  capabilities: {
    alwaysMatch: {
      browserName: 'tolvik',
      'webkitgtk:browserOptions': { binary: path.join(app, 'tolvik'), args: ['--automation'] },
    },
  },
})
session = created.sessionId
try {
  await until('the page', () => script("return document.querySelector('.nav') !== null"))
  await shot('main')
  const nav = await wd('POST', '/element', { using: 'xpath', value: "//button[contains(@class,'nav')][contains(.,'设置')]" })
  await wd('POST', `/element/${nav[ELEMENT]}/click`, {})

  // The general tab shows what config.json holds.
  const shown = await until('the stored settings', async () => {
    const v = await script("return [...document.querySelectorAll('.general select')].map((s) => s.value)")
    return v.length === 2 && v
  })
  assert.deepEqual(shown, ['light', 'zh-CN'])
  await shot('settings')

  // Choose 深色 and save: the file is written whole, the other members as they were.
  const dark = await wd('POST', '/element', { using: 'xpath', value: "//select/option[@value='dark']" })
  await wd('POST', `/element/${dark[ELEMENT]}/click`, {})
  await clickButton('保存设置')
  await until('设置已保存', () => script("return document.querySelector('.saved')?.textContent === '设置已保存'"))
  const saved = JSON.parse(fs.readFileSync(path.join(app, 'data', 'config.json'), 'utf8'))
  assert.deepEqual(saved.general, { theme: 'dark', language: 'zh-CN', auto_start: false })
  assert.deepEqual(saved.image, { quality: 70, max_width: 1920, max_height: null, format: 'png', strip_exif: false })

  await clickButton('关于')
  const version = await until('the version', async () => {
    const t = await script("return document.querySelector('.version')?.textContent")
    return t && t !== '版本 v' && t
  })
  assert.equal(version, '版本 v1.1.2')
  await shot('about')
  console.log('ok: settings loaded and saved, "版本 v1.1.2" shown')
} finally {
  await wd('DELETE', '', undefined).catch((e) => console.error(String(e)))
}
