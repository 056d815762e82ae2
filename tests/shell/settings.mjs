// The settings view's look and watcher runs in the real window:
//   node settings.mjs DRIVER APP INBOX FILES JPEGS TRAY_ITEMS
// A recipe saved in the main view and a watcher started on INBOX with the settings view's own
// controls (the folder from the real folder dialog): each JPEG copied in is renamed and its run
// shows under the watcher, newest first, through a visit to the main view and a hidden window;
// a watcher whose recipe was deleted says so. The theme and the language change the page at once
// and are stored when saved. TRAY_ITEMS is the stand-in tray host's file of registered items.
// With TOLVIK_SHOTS set, every view is saved in each theme and language.
import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { isDeepStrictEqual } from 'node:util'
import { openSession } from './driver.mjs'

const [driver, app, inbox, filesDir, jpegs, trayItems] = process.argv.slice(2)
const { wd, script, until, find, click, clickButton, keys, setSize, shot, close } = await openSession(driver, app)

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

// The program's windows from outside: the X tools, as a user's desktop sees them.
const PY = '/usr/bin/python3'
const here = path.dirname(new URL(import.meta.url).pathname)
const run = (cmd, ...args) => execFileSync(cmd, args, { encoding: 'utf8' })
const MAIN_TITLE = '拓序客 Tolvik'
const windows = () =>
  [...run('xwininfo', '-root', '-tree').matchAll(/(0x[0-9a-f]+) "([^"]*)": \("tolvik" "Tolvik"\)\s+(\d+)x/g)].map(
    (m) => ({ id: m[1], title: m[2], width: Number(m[3]) }),
  )
const mainWindow = () => windows().find((w) => w.title === MAIN_TITLE)?.id
const mapped = (id) => run('xwininfo', '-id', id).includes('IsViewable')
const scratch = path.join(os.tmpdir(), `settings-${process.pid}.png`)
const screen = () => {
  run(PY, path.join(here, 'x11.py'), 'shot', scratch, '0', '0', '1600', '1000')
  return fs.readFileSync(scratch)
}
/** Waits until two screenshots a moment apart are the same: GTK builds a dialog between keys. */
async function settled() {
  let last = screen()
  for (const end = Date.now() + 10_000; Date.now() < end; ) {
    await new Promise((r) => setTimeout(r, 200))
    const now = screen()
    if (now.equals(last)) return
    last = now
  }
}

// The scheduler tab's parts.
const chosenFolder = () => script("return document.querySelector('.scheduler .pick input')?.value ?? null")
/** Each watcher shown: its folder, its recipe and its runs' texts (time, file, new name or error). */
const shownWatchers = () =>
  script(`return [...document.querySelectorAll('.watcher')].map((w) => ({
    directory: w.querySelector('.dir').textContent.trim(),
    recipe: w.querySelector('.recipe')?.textContent.trim() ?? '',
    runs: [...w.querySelectorAll('.run')].map((r) => [...r.querySelectorAll('.at, .name, .error')].map((e) => e.textContent.trim())),
  }))`)
const runsOf = async (i) => (await shownWatchers())[i]?.runs ?? []
/** The runs' texts without their times, after checking each time reads as a clock. */
const withoutTimes = (runs) =>
  runs.map(([at, ...rest]) => {
    assert.match(at, /^\d\d:\d\d:\d\d$/)
    return rest
  })
async function untilRuns(i, expected, what) {
  await until(what, async () => isDeepStrictEqual(withoutTimes(await runsOf(i)), expected))
}

/** "选择" opens the real folder dialog; the folder's path is typed into it and taken. */
async function chooseFolder(folder) {
  await clickButton('选择')
  const dialog = await until('the folder dialog', async () => windows().find((w) => w.title !== MAIN_TITLE && w.width > 100)?.id)
  run('xdotool', 'windowfocus', '--sync', dialog)
  // Keys that came while the dialog built its parts may be lost: the road is tried again.
  for (let attempt = 0; attempt < 4; ++attempt) {
    await settled()
    run('xdotool', 'key', 'ctrl+l')
    await settled()
    run('xdotool', 'key', 'ctrl+a')
    run('xdotool', 'type', '--delay', '20', folder)
    await settled()
    run('xdotool', 'key', 'Return')
    if (await until('the chosen folder', async () => (await chosenFolder()) === folder, 10).catch(() => false)) return
  }
  throw new Error(`the folder dialog gave ${await chosenFolder()}, not ${folder}`)
}

/** Picks the watcher's recipe by its name, in a native choice or the page's own. */
async function chooseRecipe(name) {
  if (await script("return document.querySelector('.scheduler select') !== null")) {
    return click(await find(`//div[contains(@class,'scheduler')]//select/option[normalize-space(.)='${name}']`, `recipe ${name}`))
  }
  await click(await find("//div[contains(@class,'scheduler')]//button[contains(@class,'select-button')]", 'the recipe field'))
  await click(await find(`//*[@role='listbox']/*[normalize-space(.)='${name}']`, `recipe ${name}`))
}

const boxText = () => script("return document.querySelector('.box-text')?.textContent ?? null")
async function closeBox(text) {
  assert.equal(await until(`the box "${text}"`, boxText), text)
  await keys('\uE007')
  await until('the box to close', async () => (await boxText()) === null)
}
/** Saves the main view's lists as a recipe through the recipe bar. */
async function saveRecipe(name) {
  await clickButton('保存当前为配方')
  await until('the name box', () => script("return document.activeElement?.classList.contains('box-input')"))
  await keys(name)
  await keys('\uE007')
  await closeBox(`配方「${name}」已保存`)
}
const settingsTab = async (i) => {
  await nav(1)
  await tab(i)
}

/** Clicks "显示窗口" in the tray menu until the hidden window is shown (a busy program may miss a click). */
async function showFromTray(win) {
  const item = await until('the tray icon', async () => fs.readFileSync(trayItems, 'utf8').split('\n')[0])
  for (let i = 0; i < 5 && !mapped(win); ++i) {
    try {
      run(PY, path.join(here, 'tray.py'), 'click', item, 'main', '显示窗口')
    } catch {
      // Not answered: tried again.
    }
    await until('the window shown', async () => mapped(win), 6).catch(() => {})
  }
  assert.ok(mapped(win), '显示窗口 did not show the window')
}

// A watcher started on the inbox through the scheduler tab: the runs of the files copied in,
// newest first, through a visit to the main view and a hidden window; then a second watcher on
// the folder whose recipe is deleted. Ends on the scheduler tab.
async function watcherRoad() {
  await settingsTab(1)
  await until('the scheduler tab', () => script("return document.querySelector('.scheduler') !== null"))
  await chooseFolder(inbox)
  await chooseRecipe('加前缀')
  await clickButton('启动监控')
  await until('the watcher', async () => isDeepStrictEqual(await shownWatchers(), [{ directory: inbox, recipe: '加前缀', runs: [] }]))
  assert.equal(await script("return document.querySelector('.watcher .none')?.textContent.trim()"), '尚未处理文件')

  const copyIn = (name) => fs.copyFileSync(path.join(jpegs, 'p00.jpg'), path.join(inbox, name))
  const onDisk = () => fs.readdirSync(inbox).sort()
  copyIn('a.jpg')
  await untilRuns(0, [['a.jpg', 'in_a.jpg']], 'the first run')
  assert.deepEqual(onDisk(), ['in_a.jpg'])
  copyIn('b.jpg')
  await untilRuns(0, [['b.jpg', 'in_b.jpg'], ['a.jpg', 'in_a.jpg']], 'the second run above the first')
  assert.deepEqual(onDisk(), ['in_a.jpg', 'in_b.jpg'])
  console.log('ok: a JPEG copied into the watched folder is renamed; its run shows, newest first')

  const shown = await shownWatchers()
  await nav(0)
  await until('the main view', () => script("return document.querySelector('.main-view') !== null"))
  await settingsTab(1)
  await until('the same runs', async () => isDeepStrictEqual(await shownWatchers(), shown))
  console.log('ok: the runs stay through a visit to the main view')

  // Closed to the tray, the program goes on; the run shows once the window is back.
  const win = await until('the main window', async () => mainWindow())
  run(PY, path.join(here, 'x11.py'), 'close', win)
  await until('the window hidden', async () => !mapped(win))
  copyIn('c.jpg')
  await until('c.jpg renamed while the window is hidden', async () => fs.existsSync(path.join(inbox, 'in_c.jpg')))
  await showFromTray(win)
  await untilRuns(0, [['c.jpg', 'in_c.jpg'], ['b.jpg', 'in_b.jpg'], ['a.jpg', 'in_a.jpg']], 'the run made while hidden')
  console.log('ok: a file that came while the window was hidden shows when it is back')

  // A second watcher on the folder, its recipe deleted before a file comes: the first renames
  // the file, the second says its recipe is gone and does nothing. The view was left since the
  // folder was chosen, so it is chosen again.
  await chooseFolder(inbox)
  await chooseRecipe('临时')
  await clickButton('启动监控')
  await until('the second watcher', async () => (await shownWatchers()).length === 2)
  await nav(0)
  await toolbarButton(6)
  const row = "//div[contains(@class,'recipe-row')][.//*[normalize-space(.)='临时']]"
  await click(await find(`${row}//button[normalize-space(.)='删除']`, 'delete 临时'))
  await until('临时 deleted', async () => (await wd('POST', '/elements', { using: 'xpath', value: row })).length === 0)
  await toolbarButton(6)
  await settingsTab(1)
  const long = 'IMG_20261216_一个很长的文件名_holiday_photo_from_the_beach_at_sunset_0001.jpg'
  copyIn(long)
  await untilRuns(1, [[long, '配方不存在: 临时']], 'the deleted recipe reported')
  await untilRuns(0, [[long, 'in_' + long], ['c.jpg', 'in_c.jpg'], ['b.jpg', 'in_b.jpg'], ['a.jpg', 'in_a.jpg']], 'the long name renamed')
  assert.deepEqual(onDisk(), ['in_' + long, 'in_a.jpg', 'in_b.jpg', 'in_c.jpg'].sort())
  assert.deepEqual((await shownWatchers()).map((w) => [w.directory, w.recipe]), [[inbox, '加前缀'], [inbox, '临时']])
  console.log('ok: a watcher whose recipe was deleted says "配方不存在: 临时" and leaves the file to the other')

  // At the smallest window and the usual one, each run's row stays inside its watcher's box and
  // a run's error is shown whole: a long file name gives way to it.
  const rect = await wd('GET', '/window/rect')
  for (const [w, h] of [[900, 600], [1100, 720]]) {
    await setSize(w, h)
    await until(`the window at ${w} × ${h}`, () => script(`return innerWidth === ${w} && innerHeight === ${h}`))
    const outside = await script(`const root = document.documentElement
      const out = [...document.querySelectorAll('.watcher .run, .watcher-head, .run .error')].filter((e) => {
        const box = e.closest('.watcher').getBoundingClientRect()
        return e.getBoundingClientRect().right > box.right + 0.5 || e.scrollWidth > e.clientWidth + 1
      }).map((e) => e.textContent.trim())
      if (root.scrollWidth > root.clientWidth) out.push('a horizontal scroll bar')
      return out`)
    assert.deepEqual(outside, [], `past the watcher's box at ${w} × ${h}`)
    await shot(`scheduler-${w}x${h}`)
  }
  await setSize(rect.width, rect.height)
}

try {
  await until('the page', () => script("return document.querySelector('.nav') !== null"))
  assert.equal(await background(), DARK_BG)

  // A recipe that inserts a prefix, and one to be deleted, saved in the main view.
  await clickButton('+ 插入')
  await until('the insert dialog', dialogOpen)
  await keys('in_')
  await keys('\uE007')
  await until('the dialog to close', async () => !(await dialogOpen()))
  await toolbarButton(6)
  await until('the recipe bar', () => script("return document.querySelector('.recipe-bar') !== null"))
  await saveRecipe('加前缀')
  await saveRecipe('临时')
  await toolbarButton(6)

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

  await watcherRoad()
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
  fs.rmSync(scratch, { force: true })
  await close()
}
