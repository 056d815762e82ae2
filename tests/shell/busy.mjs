// The window while a long batch runs, driven through WebDriver: node busy.mjs DRIVER APP FOLDER
// FOLDER holds the JPEGs; they are dropped on the window and converted to PNG by "执行". While
// the batch runs the page answers a script at once and shows "执行中..." and "已处理"; "取消"
// stops it with fewer outputs than inputs, the undo record matches the disk, and one "撤销"
// removes every output. With TOLVIK_SHOTS set to a folder, the busy view (at three window
// sizes) and the cancelled one are saved there.
import assert from 'node:assert/strict'
import fs from 'node:fs'
import path from 'node:path'
import { Driver } from './driver.mjs'

const [url, app, folder] = process.argv.slice(2)
const shots = process.env.TOLVIK_SHOTS
const d = new Driver(url)
const sources = fs.readdirSync(folder).filter((f) => f.endsWith('.jpg')).sort().map((f) => path.join(folder, f))
const outputs = () => fs.readdirSync(folder).filter((f) => f.endsWith('.png'))
const onScreen = (text) => d.script('return document.body.innerText.includes(arguments[0])', text)
const button = (text) => `//button[normalize-space(.)='${text}']`

await d.start(path.join(app, 'tolvik'))
try {
  await d.until('the page', () => d.script("return document.querySelector('.nav') !== null"))
  const title = await d.script('return document.title')
  // Files dropped on the window reach the page as the native side delivers them.
  await d.script("window.__TOLVIK__.__event('tolvik://drag-drop', { paths: arguments[0] })", sources)
  await d.until('the files listed', () => onScreen(`${sources.length} 个文件`))
  await d.clickButton('图片处理')
  await d.clickButton('+ 转格式')
  // The new operation's editor: 目标格式 PNG.
  await d.click("//*[@role='dialog']//button[contains(@class,'select-button')]", 'the format field')
  await d.click("//li[@role='option'][normalize-space(.)='PNG']", 'PNG')
  await d.clickButton('完成')

  await d.clickButton('执行')
  await d.until('执行中...', async () => (await d.wd('POST', '/elements', { using: 'xpath', value: button('执行中...') })).length > 0)
  await d.until('已处理', () => onScreen('已处理'), 60)
  const times = []
  for (let i = 0; i < 20; ++i) {
    const t0 = performance.now()
    assert.equal(await d.script('return document.title'), title)
    times.push(performance.now() - t0)
  }
  const worst = Math.max(...times)
  assert.ok(worst < 300, `a script round trip took ${worst.toFixed(0)} ms while the batch ran`)
  assert.ok(await onScreen('执行中...'), '"执行中..." while the batch runs')
  await d.shot(shots, 'busy')
  if (shots) {
    for (const [width, height] of [[900, 600], [1920, 1080], [1100, 720]]) {
      await d.wd('POST', '/window/rect', { width, height })
      await d.until(`the window at ${width}`, async () => (await d.script('return innerWidth')) === width)
      // The progress bar's transitions restart with every event: wait for two frames only.
      await d.scriptAsync('const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)))')
      fs.writeFileSync(path.join(shots, `busy-${width}x${height}.png`), Buffer.from(await d.wd('GET', '/screenshot'), 'base64'))
    }
  }

  await d.clickButton('取消')
  await d.until('the batch to end', async () => (await d.wd('POST', '/elements', { using: 'xpath', value: button('执行') })).length > 0, 180)
  const written = outputs().length
  assert.ok(written > 0 && written < sources.length, `${written} outputs of ${sources.length} inputs`)
  const history = await d.scriptAsync("window.__TOLVIK__.invoke('list_undo').then(arguments[0], arguments[0])")
  assert.equal(history[0]?.file_count, written, 'the undo record lists the outputs on disk')
  // The page says what the cancel left: the outputs written and the files not started.
  const said = await d.until('the message', () => d.script("return document.querySelector('.box-text')?.textContent"))
  assert.equal(said, `图片处理已取消：已完成 ${written} 个，已取消 ${sources.length - written} 个`)
  await d.shot(shots, 'cancelled')
  await d.clickButton('确定')

  await d.clickButton('撤销')
  await d.until('every output removed', async () => outputs().length === 0, 60)
  for (const s of sources) assert.ok(fs.existsSync(s), s)
  console.log(`ok: ${written} of ${sources.length} written before "取消", round trips ${Math.min(...times).toFixed(0)}–${worst.toFixed(0)} ms, "撤销" removed them`)
} finally {
  await d.end()
}
