// The main view's roads on the real window: node main_view.mjs DRIVER APP FOLDER
// FOLDER holds the files the roads add (the window's drop event brings them in, as a drop from
// the desktop does). The layout is measured at five window sizes, with a screenshot of each.
import assert from 'node:assert/strict'
import fs from 'node:fs'
import path from 'node:path'
import { openSession } from './driver.mjs'

const [driver, app, folder] = process.argv.slice(2)
const s = await openSession(driver, app)
const { script, until, clickButton, shot } = s

const names = () => script("return [...document.querySelectorAll('.file-row .name')].map((n) => n.textContent)")
const onDisk = () => fs.readdirSync(folder).sort()
// The page hears drops once its listener is registered, a round trip after it shows: the drop
// is repeated until the list has taken it (a drop nobody hears changes nothing).
const dropFiles = (paths) =>
  until('the page to take the drop', () =>
    s.wd('POST', '/execute/async', {
      script: `const done = arguments[1]
        window.__TOLVIK__.__event('tolvik://drag-drop', { paths: arguments[0] })
        setTimeout(() => done(document.querySelector('.toolbar .count') !== null), 50)`,
      args: [paths],
    }),
  )
const previewNames = () =>
  script("return [...document.querySelectorAll('.rename-row .new')].map((n) => n.textContent.trim())")
const boxText = () => script("return document.querySelector('.box-text')?.textContent ?? null")

/** Waits for the page's message box, checks its text and closes it with Enter. */
async function expectBox(text) {
  const shown = await until(`the box "${text}"`, boxText)
  assert.equal(shown, text)
  await s.keys('\uE007')
  await until('the box to close', async () => (await boxText()) === null)
}

/** Adds a rename rule by its add button and types into its fields in order (Enter confirms), or takes its defaults ("完成"). */
async function addRule(button, ...typed) {
  await clickButton(button)
  await until('the rule dialog', () => script("return document.activeElement?.closest('.dialog') !== null"))
  for (const [i, text] of typed.entries()) {
    if (i > 0) await s.keys('\uE004') // Tab to the next field
    await s.keys(text)
  }
  if (typed.length > 0) await s.keys('\uE007')
  else await clickButton('完成')
  await until('the dialog to close', () => script("return document.querySelector('.dialog') === null"))
}

// Where the main view's parts stand: the editor column's width, and what does not fit.
const LAYOUT = `
  const rect = (q) => document.querySelector(q).getBoundingClientRect()
  const cols = ['.col-files', '.col-editors', '.col-preview'].map(rect)
  const overlaps = cols.slice(1).some((c, i) => c.left < cols[i].right)
  const root = document.documentElement
  const cut = [...document.querySelectorAll('.toolbar button, .tab, .nav')]
    .filter((b) => b.scrollWidth > b.clientWidth + 1 || b.getBoundingClientRect().right > root.clientWidth)
    .map((b) => b.textContent.trim())
  const outside = cols.some((c) => c.right > root.clientWidth || c.bottom > root.clientHeight)
  return { editor: cols[1].width, files: cols[0].width, preview: cols[2].width,
    sidebar: rect('.sidebar').width, overlaps, cut, outside,
    hscroll: root.scrollWidth > root.clientWidth || document.body.scrollWidth > document.body.clientWidth,
    width: innerWidth, height: innerHeight }`

try {
  await until('the page', () => script("return document.querySelector('.main-view') !== null"))
  // Dropped in the order of their code units (photo1, photo10, photo2, photo9), listed in
  // natural order.
  const files = onDisk().map((n) => path.join(folder, n))
  await dropFiles(files)
  await until('the files', async () => (await names()).length === files.length)
  const natural = [...files].sort((a, b) => a.localeCompare(b, 'en', { numeric: true }))
  assert.deepEqual(await names(), natural.map((f) => path.basename(f)))

  // A rule added updates the preview with no click; Escape on a new rule's dialog adds nothing.
  await addRule('+ 替换', 'photo', 'img')
  const renamedOnce = natural.map((f) => path.basename(f).replace('photo', 'img'))
  await until('the live preview', async () => JSON.stringify(await previewNames()) === JSON.stringify(renamedOnce))
  await clickButton('+ 插入')
  await until('the insert dialog', () => script("return document.querySelector('.dialog') !== null"))
  await s.keys('\uE00C')
  await until('Escape to close the dialog', () => script("return document.querySelector('.dialog') === null"))
  assert.equal(await script("return document.querySelectorAll('.item').length"), 1, 'Escape added the rule')
  console.log('ok: a rule added updates the preview with no click; Escape closes a new rule\'s dialog unadded')

  // Rename, then rename again: the list follows the files.
  await clickButton('执行')
  await expectBox('执行成功！可点击撤销恢复')
  assert.deepEqual(onDisk(), [...renamedOnce].sort())
  assert.deepEqual(await names(), renamedOnce)
  await addRule('+ 插入', 'x_')
  const renamedTwice = renamedOnce.map((n) => 'x_' + n)
  await until('the second preview', async () => JSON.stringify(await previewNames()) === JSON.stringify(renamedTwice))
  await clickButton('执行')
  await expectBox('执行成功！可点击撤销恢复')
  assert.deepEqual(onDisk(), [...renamedTwice].sort())
  assert.deepEqual(await names(), renamedTwice)
  console.log('ok: rename, then rename again; the list holds the new names')

  // Undo: the list shows the names the files have again. A box blocks a second click.
  await clickButton('撤销')
  await until('the undo box', boxText)
  const behind = await script(`const b = [...document.querySelectorAll('.toolbar button')].find((x) => x.textContent.trim() === '撤销')
    const r = b.getBoundingClientRect()
    const top = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2)
    return top === b || b.contains(top)`)
  assert.equal(behind, false, 'the undo button is clickable behind the message box')
  assert.equal(await script("return document.querySelectorAll('.box').length"), 1)
  const undone = await boxText()
  await s.keys('\uE007')
  assert.equal(undone, '撤销成功')
  await until('the names after undo', async () => JSON.stringify(await names()) === JSON.stringify(renamedOnce))
  assert.deepEqual(onDisk(), [...renamedOnce].sort())
  console.log('ok: undo; the list shows the names before the batch; the box blocks the button behind it')

  // Settings and back keep the files and the rules.
  const nav = async (text) => s.click(await s.find(`//button[contains(@class,'nav')][contains(.,'${text}')]`))
  await nav('设置')
  await until('the settings', () => script("return document.querySelector('.settings-view') !== null"))
  await nav('主界面')
  await until('the main view again', () => script("return document.querySelector('.main-view') !== null"))
  assert.deepEqual(await names(), renamedOnce)
  assert.equal(await script("return document.querySelectorAll('.item').length"), 2)
  console.log('ok: settings and back keep the files and the rules')

  // Four rules and a preview, then the layout at each size.
  await addRule('+ 编号')
  await addRule('+ 扩展名大小写')
  await until('four rules previewed', async () => (await previewNames()).length === files.length &&
    (await script("return document.querySelectorAll('.item').length")) === 4)
  for (const [w, h] of [[900, 600], [1000, 700], [1100, 720], [1400, 1000], [1920, 1080]]) {
    await s.setSize(w, h)
    const at = await until(`the window at ${w} × ${h}`, async () => {
      const m = await script(LAYOUT)
      return m.width === w && m.height === h && m
    })
    await shot(`main-${w}x${h}`)
    console.log(`   ${w} × ${h}: sidebar ${at.sidebar}, files ${at.files}, editors ${at.editor}, preview ${at.preview}`)
    assert.ok(at.editor >= 320, `the editor column is ${at.editor} px wide at ${w} × ${h}`)
    assert.ok(at.files >= 200 && at.preview >= 200, `a column under 200 px at ${w} × ${h}`)
    assert.equal(at.overlaps, false, `columns overlap at ${w} × ${h}`)
    assert.equal(at.outside, false, `a column is cut off at ${w} × ${h}`)
    assert.deepEqual(at.cut, [], `cut off at ${w} × ${h}`)
    assert.equal(at.hscroll, false, `a horizontal scroll bar at ${w} × ${h}`)
    if (w >= 1225) assert.deepEqual([at.sidebar, at.files, at.preview], [200, 280, 380], `sizes at ${w} × ${h}`)
  }
  console.log('ok: the editor column has at least 320 px at every size, nothing overlaps or is cut off')
} finally {
  await s.close()
}
