// The window's script round trip while an image batch runs: node latency.mjs DRIVER PROGRAM FOLDER
// Starts PROGRAM through WebDriver, sends execute_image_ops (every JPEG in FOLDER to PNG) from
// the page, and reads document.title over and over until the batch has replied. Every reply
// is checked: each title read gives the page's title, and the batch replies with one result
// per file and no error. Prints "batch_ms reads median_ms worst_ms".
import assert from 'node:assert/strict'
import fs from 'node:fs'
import path from 'node:path'
import { Driver } from '../tests/shell/driver.mjs'

const [url, program, folder] = process.argv.slice(2)
const files = fs.readdirSync(folder).filter((f) => f.endsWith('.jpg')).sort().map((f) => path.join(folder, f))
const d = new Driver(url)
await d.start(program)
try {
  await d.until('the page', () => d.script('return !!window.__TOLVIK__ && document.readyState === "complete"'))
  const title = await d.script('return document.title')
  // The script that sends the batch is itself a round trip: the window answers it once the
  // request has been handed on (before the command thread: once the batch had ended).
  const t0 = performance.now()
  await d.script(
    `window.__benchDone = null
     window.__TOLVIK__.invoke('execute_image_ops', { files: arguments[0], ops: [{ type: 'convert', format: 'png' }] })
       .then((r) => (window.__benchDone = { ok: true, results: r.length, errors: r.filter((x) => x.error).length }),
             (e) => (window.__benchDone = { ok: false, error: String(e) }))`,
    files,
  )
  const times = [performance.now() - t0]
  let done = null
  while (!done) {
    const t = performance.now()
    const [seen, reply] = await d.script('return [document.title, window.__benchDone]')
    times.push(performance.now() - t)
    assert.equal(seen, title)
    done = reply
  }
  const batch = performance.now() - t0
  assert.deepEqual(done, { ok: true, results: files.length, errors: 0 })
  times.sort((a, b) => a - b)
  const median = times[Math.floor(times.length / 2)]
  console.log(`${batch.toFixed(0)} ${times.length} ${median.toFixed(0)} ${times.at(-1).toFixed(0)}`)
} finally {
  await d.end()
}
