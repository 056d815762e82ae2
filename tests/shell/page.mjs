// The settings view's roads on the real window: node page.mjs DRIVER APP
import assert from 'node:assert/strict'
import fs from 'node:fs'
import path from 'node:path'
import { ELEMENT, openSession } from './driver.mjs'

const [driver, app] = process.argv.slice(2)
const { wd, script, until, clickButton, keys, shot, close } = await openSession(driver, app)
const fields = () => script("return [...document.querySelectorAll('.general .select-button')].map((s) => s.textContent.trim())")
try {
  await until('the page', () => script("return document.querySelector('.nav') !== null"))
  await shot('main')
  const nav = await wd('POST', '/element', { using: 'xpath', value: "//button[contains(@class,'nav')][contains(.,'设置')]" })
  await wd('POST', `/element/${nav[ELEMENT]}/click`, {})

  // The general tab shows what config.json holds.
  const shown = await until('the stored settings', async () => {
    const v = await fields()
    return v.length === 2 && v
  })
  assert.deepEqual(shown, ['浅色', '简体中文'])
  await shot('settings')

  // Choose 深色 by keyboard (Enter opens the field's list, Up and Enter pick) and save: the file
  // is written whole, the other members as they were.
  await script("document.querySelector('.general .select-button').focus(); return true")
  await keys('\uE007')
  await until('the open list', () => script("return document.activeElement?.getAttribute('role') === 'listbox'"))
  await keys('\uE013\uE007')
  await until('深色 chosen', async () => (await fields())[0] === '深色')
  assert.equal(await script('return document.documentElement.dataset.theme'), 'dark')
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
