// The settings view's look and watcher runs in the real window:
//   node settings.mjs DRIVER APP INBOX FILES
// The theme and the language change the page at once and are stored when saved; a watcher's
// runs show under it and stay through a visit to the main view. With TOLVIK_SHOTS set, every
// view is saved in each theme and language.
import assert from 'node:assert/strict'
import fs from 'node:fs'
import path from 'node:path'
import { ELEMENT, openSession } from './wd.mjs'

const [driver, app, inbox, filesDir] = process.argv.slice(2)
const { wd, script, until, find, click, clickButton, keys, shot, close } = await openSession(driver, app)

const DARK_BG = 'rgb(10, 22, 38)'
const LIGHT_BG = 'rgb(243, 246, 251)'
const background = () => script('return getComputedStyle(document.body).backgroundColor')
const texts = (selector) => script(`return [...document.querySelectorAll('${selector}')].map((e) => e.textContent.trim())`)

// The sidebar's buttons and the settings tabs by place, whatever the language.
const nav = async (i) => click((await wd('POST', '/elements', { using: 'css selector', value: '.nav' }))[i])
const tab = async (i) => click(await until(`tab ${i}`, async () => (await wd('POST', '/elements', { using: 'css selector', value: '.tab' }))[i]))
// The general tab's choice fields by place (theme, language), each value by its place in its list.
const CHOICES = { dark: [0, 0], light: [0, 1], 'zh-CN': [1, 0], en: [1, 1] }
const choose = async (value) => {
  const [field, option] = CHOICES[value]
  await click(await until(`field ${field}`, async () => (await wd('POST', '/elements', { using: 'css selector', value: '.general .select-button' }))[field]))
  await click(await find(`(//li[@role='option'])[${option + 1}]`, `option ${value}`))
}

const toolbarButton = async (i) => click((await wd('POST', '/elements', { using: 'css selector', value: '.toolbar button' }))[i])
const dialogOpen = () => script("return document.querySelector('.dialog') !== null")

// Every view of the page, saved as NAME-VIEW.png: the main view with its files, a rule and its
// preview, then with a rule's dialog open, then each settings tab; ends on the general tab.
async function shootAll(name) {
  await nav(0)
  await until('the main view', () => script("return document.querySelector('.rename-row') !== null"))
  await shot(`${name}-main`)
  await click(await find("//div[contains(@class,'add-bar')]/button[2]", 'the second add button'))
  await until('the rule dialog', dialogOpen)
  await shot(`${name}-dialog`)
  await keys('\uE00C')
  await until('the dialog to close', async () => !(await dialogOpen()))
  await toolbarButton(5) // undo, with nothing to undo: the page's message box
  await until('the message box', () => script("return document.querySelector('.box-text') !== null"))
  await shot(`${name}-message`)
  await keys('\uE007')
  await until('the box to close', () => script("return document.querySelector('.box-text') === null"))
  await toolbarButton(6) // the recipe bar
  await until('the recipe bar', () => script("return document.querySelector('.recipe-bar') !== null"))
  await shot(`${name}-recipes`)
  await toolbarButton(6)
  await nav(1)
  for (const [i, view] of ['general', 'scheduler', 'about'].entries()) {
    await tab(i)
    await shot(`${name}-${view}`)
  }
  await tab(0)
}

const invoke = (cmd, args) =>
  wd('POST', '/execute/async', {
    script: `const done = arguments[arguments.length - 1]
      window.__TOLVIK__.invoke(arguments[0], arguments[1]).then((v) => done({ ok: v }), (e) => done({ error: String(e) }))`,
    args: [cmd, args],
  })

try {
  await until('the page', () => script("return document.querySelector('.nav') !== null"))
  assert.equal(await background(), DARK_BG)

  // A recipe and a watcher on the inbox, made as the page makes them.
  const now = new Date().toISOString()
  const recipe = {
    id: '1', name: '加前缀', created_at: now, updated_at: now, image_ops: [], file_ops: [],
    rules: [{ type: 'insert', params: { text: 'in_', position: 0 }, enabled: true }],
  }
  assert.deepEqual(await invoke('save_recipe', { recipe }), { ok: null })
  assert.ok((await invoke('start_watcher', { directory: inbox, recipeName: '加前缀' })).ok)

  // Files and a rule in the main view, which keeps them across visits to the settings.
  const files = fs.readdirSync(filesDir).map((n) => path.join(filesDir, n))
  await script("window.__TOLVIK__.__event('tolvik://drag-drop', { paths: arguments[0] }); return true", files)
  await until('the files', async () => (await texts('.file-row')).length === files.length)
  await clickButton('+ 替换')
  await until('the rule dialog', dialogOpen)
  await keys('IMG')
  await keys('\uE004')
  await keys('photo_')
  await clickButton('完成')
  await until('the dialog to close', async () => !(await dialogOpen()))
  await clickButton('预览')
  await until('the preview', async () => (await texts('.rename-row')).length === files.length)

  await shootAll('dark-zh')

  // 浅色 and English show at once; unsaved, they last only while the view is open.
  await nav(1)
  await choose('light')
  await until('the light palette', async () => (await background()) === LIGHT_BG)
  await choose('en')
  await until('the English page', async () => (await texts('.settings-view .title'))[0] === 'Settings')
  assert.deepEqual(await texts('.tab'), ['General', 'Folder watchers', 'About'])
  await nav(0)
  assert.equal(await background(), DARK_BG)
  assert.equal(await script('return document.documentElement.lang'), 'zh-CN')

  // Saved, each stays; every view in each theme and language.
  const look = async (theme, language, title, name) => {
    await nav(1)
    await choose(theme)
    await choose(language)
    await until(title, async () => (await texts('.settings-view .title'))[0] === title)
    assert.deepEqual(await texts('.nav .nav-text'), title === '设置' ? ['主界面', '设置'] : ['Workspace', 'Settings'])
    await clickButton(title === '设置' ? '保存设置' : 'Save settings')
    await until('the saved message', async () => (await texts('.saved')).length === 1)
    const saved = JSON.parse(fs.readFileSync(path.join(app, 'data', 'config.json'), 'utf8'))
    assert.deepEqual(saved.general, { theme, language, auto_start: false })
    await shootAll(name)
    await nav(0)
    assert.equal(await background(), theme === 'light' ? LIGHT_BG : DARK_BG)
  }
  await look('light', 'en', 'Settings', 'light-en')
  await look('dark', 'en', 'Settings', 'dark-en')
  await look('light', 'zh-CN', '设置', 'light-zh')

  console.log('ok: theme and language change at once and are stored')
} finally {
  await close()
}
