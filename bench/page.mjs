// The page with 100,000 files in chromium, through the e2e harness and a real tolvik-invoke:
// time to show them when they are dropped and when a folder is added, time to show their
// rename preview once the core has replied, frame intervals while scrolling both lists, and
// beside them a plain DOM list that renders every row (the peer). Every figure is checked:
// the command it waited for replied ok, and the page shows what the core replied (the count,
// the first rows, and after scrolling the row at the top of each list).
import fs from 'node:fs'
import path from 'node:path'
import { launchChromium, serveDist, Session, DIST } from '../tests/e2e/harness.mjs'

const N = Number(process.env.PAGE_FILES ?? 100000)
const RUNS = Number(process.env.PAGE_RUNS ?? 3)

const best = (xs) => Math.min(...xs)
const fmt = (ms) => `${ms.toFixed(0)} ms`

// Waits in the page until `ready()` holds, then for the next frame; gives the time since t0.
const settle = `async (ready, t0) => {
  for (;;) {
    await new Promise((r) => requestAnimationFrame(r))
    if (ready()) break
  }
  await new Promise((r) => requestAnimationFrame(r))
  return performance.now() - t0
}`

async function timeDrop(s, paths) {
  await s.page.evaluate((p) => (window.__benchPaths = p), paths)
  return s.page.evaluate(
    async ([n, settleSrc]) => {
      const settle = eval(settleSrc)
      const t0 = performance.now()
      window.__TOLVIK__.__event('tolvik://drag-drop', { paths: window.__benchPaths })
      return settle(() => document.querySelector('.file-list .badge')?.textContent === String(n) && document.querySelector('.file-list .file-row'), t0)
    },
    [paths.length, settle],
  )
}

async function clickAndSettle(s, button, ready, replyOf) {
  return s.page.evaluate(
    async ([button, readySrc, replyOf, settleSrc]) => {
      const settle = eval(settleSrc)
      const ready = eval(readySrc)
      const b = [...document.querySelectorAll('button')].find((x) => x.textContent.trim() === button)
      const t0 = performance.now()
      delete window.__replyAt[replyOf]
      delete window.__replyOk[replyOf]
      b.click()
      const total = await settle(ready, t0)
      const replied = window.__replyAt[replyOf]
      return { total, core: replied - t0, page: t0 + total - replied, ok: window.__replyOk[replyOf] === true }
    },
    [button, ready.toString(), replyOf, settle],
  )
}

// Scrolls a list by `step` px per frame. Two figures: the main thread's work for one step
// (scroll handler, render of the rows now in view, style and layout, forced synchronously),
// and the interval between animation frames while scrolling.
// A first pass of the same length warms the engine up; the second is measured. Then the row
// at the list's top edge is read, to be checked against the core's reply.
const SCROLL = `async (el, frames, step) => {
  let work = []
  let gaps = []
  for (let pass = 0; pass < 2; pass++) {
  work = []
  gaps = []
  let last = await new Promise((r) => requestAnimationFrame(r))
  for (let i = 0; i < frames; i++) {
    const t0 = performance.now()
    el.scrollTop += step
    el.dispatchEvent(new Event('scroll'))
    await Promise.resolve()
    await Promise.resolve()
    void el.scrollHeight, el.firstElementChild.getBoundingClientRect()
    work.push(performance.now() - t0)
    const now = await new Promise((r) => requestAnimationFrame(r))
    gaps.push(now - last)
    last = now
  }
  }
  const box = el.getBoundingClientRect()
  const row = document.elementFromPoint(box.left + 20, box.top + 1)?.closest('.vlist-row, .row')
  const stats = (xs) => {
    xs.sort((a, b) => a - b)
    return { mean: xs.reduce((a, b) => a + b, 0) / xs.length, p95: xs[Math.floor(xs.length * 0.95)], max: xs.at(-1) }
  }
  return {
    work: stats(work),
    frame: stats(gaps),
    rows: el.querySelectorAll('.vlist-row, .row').length,
    top: el.scrollTop,
    topRow: row ? { text: row.textContent, height: row.offsetHeight } : null,
  }
}`

// Two speeds: a wheel's 100 px a frame (a few rows come into view), and 900 px a frame (a whole
// new screen of rows every frame, as when the scroll bar is dragged).
const WHEEL = 100
const FAST = 900

async function scrollFrames(s, selector, frames, step) {
  return s.page.evaluate(
    async ([selector, frames, step, src]) => eval(src)(document.querySelector(selector), frames, step),
    [selector, frames, step, SCROLL],
  )
}

// Animation-frame intervals of the idle page, the floor of the scrolling figures.
async function idleFrames(s, frames = 120) {
  return s.page.evaluate(async (frames) => {
    const gaps = []
    let last = await new Promise((r) => requestAnimationFrame(r))
    for (let i = 0; i < frames; i++) {
      const now = await new Promise((r) => requestAnimationFrame(r))
      gaps.push(now - last)
      last = now
    }
    gaps.sort((a, b) => a - b)
    return { mean: gaps.reduce((a, b) => a + b, 0) / gaps.length, p95: gaps[Math.floor(gaps.length * 0.95)] }
  }, frames)
}

// The peer: the same rows written straight into the DOM, every one of them.
async function plainDom(browser, names) {
  const page = await browser.newPage({ viewport: { width: 1100, height: 720 } })
  await page.setContent('<div id="list" style="height:600px;overflow:auto;width:280px"></div>')
  await page.evaluate((n) => (window.__names = n), names)
  const ms = await page.evaluate(async () => {
    const t0 = performance.now()
    const list = document.getElementById('list')
    const frag = document.createDocumentFragment()
    for (const n of window.__names) {
      const row = document.createElement('div')
      row.style.height = '32px'
      row.className = 'row'
      const span = document.createElement('span')
      span.textContent = n
      row.append(span)
      frag.append(row)
    }
    list.append(frag)
    await new Promise((r) => requestAnimationFrame(r))
    await new Promise((r) => requestAnimationFrame(r))
    return performance.now() - t0
  })
  const scroll = await page.evaluate(async ([src, step]) => eval(src)(document.getElementById('list'), 120, step), [SCROLL, FAST])
  await page.close()
  return { ms, scroll }
}

function builtSize() {
  const files = fs.readdirSync(path.join(DIST, 'assets'))
  const size = (ext) => files.filter((f) => f.endsWith(ext)).reduce((a, f) => a + fs.statSync(path.join(DIST, 'assets', f)).size, 0)
  return { js: size('.js'), css: size('.css') }
}

const browser = await launchChromium()
const server = await serveDist()
const results = { drop: [], folder: [], folderPage: [], preview: [], previewCore: [] }

// The row at the top of a scrolled list shows entry floor(top / row height) of the reply.
function checkTopRow(what, r, expected) {
  if (!r.topRow) throw new Error(`${what}: no row at the top after scrolling`)
  const index = Math.floor(r.top / r.topRow.height)
  for (const text of expected(index))
    if (!r.topRow.text.includes(text)) throw new Error(`${what}: row ${index} shows ${JSON.stringify(r.topRow.text)}, not ${text}`)
}
const must = (what, r) => {
  if (!r.ok) throw new Error(`${what}: the command failed`)
  return r
}
let scroll = null
try {
  for (let run = 0; run < RUNS; run++) {
    const s = await Session.open(browser, server)
    s.keepReplies = true
    try {
      // A real folder of N files for the folder road; the drop road uses the same paths.
      const dir = path.join(s.root, 'files')
      fs.mkdirSync(dir)
      const paths = []
      for (let i = 0; i < N; i++) {
        const p = path.join(dir, `IMG_${String(i).padStart(6, '0')}.jpg`)
        fs.writeFileSync(p, '')
        paths.push(p)
      }
      results.drop.push(await timeDrop(s, paths))
      await s.page.getByRole('button', { name: '清空', exact: true }).click()

      s.dialogAnswers.push(dir)
      const folder = must('add folder', await clickAndSettle(
        s,
        '添加文件夹',
        `() => document.querySelector('.file-list .badge')?.textContent === '${N}'`,
        'scan_folder',
      ))
      if (s.replies.scan_folder.value.length !== N) throw new Error('scan_folder did not list every file')
      results.folder.push(folder.total)
      results.folderPage.push(folder.page)

      await s.page.getByRole('button', { name: '+ 插入', exact: true }).click()
      await s.page.getByPlaceholder('要插入的文本').fill('new_')
      await s.page.getByRole('button', { name: '完成', exact: true }).click()
      const preview = must('rename preview', await clickAndSettle(
        s,
        '预览',
        `() => document.querySelector('.summary')?.textContent.trim() === '${N} 项' && document.querySelector('.rename-row .new')?.textContent.startsWith('new_IMG_')`,
        'preview_rename',
      ))
      results.preview.push(preview.page)
      results.previewCore.push(preview.core)

      if (run === RUNS - 1) {
        scroll = {
          idle: await idleFrames(s),
          filesWheel: await scrollFrames(s, '.file-list .vlist', 120, WHEEL),
          previewWheel: await scrollFrames(s, '.preview-panel .vlist', 120, WHEEL),
          files: await scrollFrames(s, '.file-list .vlist', 120, FAST),
          preview: await scrollFrames(s, '.preview-panel .vlist', 120, FAST),
        }
        const shown = await s.page.locator('.rename-row .new').first().innerText()
        if (!/^new_IMG_\d{6}\.jpg$/.test(shown)) throw new Error('unexpected preview row ' + shown)
        const scanned = s.replies.scan_folder.value
        const items = s.replies.preview_rename.value.items
        for (const r of [scroll.filesWheel, scroll.files]) checkTopRow('file list', r, (i) => [path.basename(scanned[i])])
        for (const r of [scroll.previewWheel, scroll.preview])
          checkTopRow('preview', r, (i) => [items[i].original_name, items[i].new_name])
      }
      if (s.pageErrors.length) throw new Error(s.pageErrors.join('\n'))
    } finally {
      await s.close()
    }
  }
  const peer = await plainDom(browser, Array.from({ length: N }, (_, i) => `IMG_${String(i).padStart(6, '0')}.jpg`))
  const size = builtSize()
  const kb = (b) => (b / 1024).toFixed(1) + ' KB'
  console.log(`page, ${N.toLocaleString('en')} files, best of ${RUNS} (chromium ${browser.version()}, headless):`)
  console.log(`  show dropped files:            ${fmt(best(results.drop))}   (plain DOM, every row: ${fmt(peer.ms)}, ratio ${(best(results.drop) / peer.ms).toFixed(2)})`)
  console.log(`  add folder (scan + show):      ${fmt(best(results.folder))}   (showing them after the reply: ${fmt(best(results.folderPage))})`)
  console.log(`  rename preview, after reply:   ${fmt(best(results.preview))}   (core and transport before it: ${fmt(best(results.previewCore))})`)
  const ms1 = (x) => x.toFixed(1) + ' ms'
  console.log(`  idle frame interval:           mean ${ms1(scroll.idle.mean)}, p95 ${ms1(scroll.idle.p95)}`)
  for (const [name, r] of [
    [`files ${WHEEL} px`, scroll.filesWheel],
    [`preview ${WHEEL} px`, scroll.previewWheel],
    [`files ${FAST} px`, scroll.files],
    [`preview ${FAST} px`, scroll.preview],
    [`plain DOM ${FAST} px`, peer.scroll],
  ])
    console.log(
      `  scroll ${name.padEnd(17)} work per step: mean ${ms1(r.work.mean)}, p95 ${ms1(r.work.p95)}, max ${ms1(r.work.max)}; frame interval mean ${ms1(r.frame.mean)}, p95 ${ms1(r.frame.p95)} (${r.rows} rows in the DOM)`,
    )
  console.log(`  built size: script ${kb(size.js)}, CSS ${kb(size.css)} (budget 118 KB + 18 KB)`)
} finally {
  await browser.close()
  await server.close()
}
