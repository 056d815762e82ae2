// The settings view's roads on the real window: node page.mjs DRIVER APP
import assert from 'node:assert/strict'
import fs from 'node:fs'
import path from 'node:path'
import { ELEMENT, openSession } from './wd.mjs'

const [driver, app] = process.argv.slice(2)
const { wd, script, until, clickButton, shot, close } = await openSession(driver, app)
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
  await close()
}
