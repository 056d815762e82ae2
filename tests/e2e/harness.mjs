// Runs the built page in Debian's chromium with the bridge's entry point played by this
// harness: program commands go to a real tolvik-invoke child (portable, so its data folder is
// a temporary one); framework services are answered here (queued dialog answers, text files,
// recorded links and alerts), and the updater's, when a session asks for them, by the real
// update service in tolvik-updater-front, pointed at the test's own feed, key and program copy.
import { spawn } from 'node:child_process'
import fs from 'node:fs'
import http from 'node:http'
import { createRequire } from 'node:module'
import os from 'node:os'
import path from 'node:path'
import readline from 'node:readline'
import { fileURLToPath } from 'node:url'

export const REPO = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..')
const require = createRequire(path.join(REPO, 'ui/package.json'))
const { chromium } = require('playwright-core')

export const DIST = path.join(REPO, 'ui/dist')
export const INVOKE = process.env.TOLVIK_INVOKE ?? path.join(REPO, 'build/tolvik-invoke')
export const UPDATER_FRONT = process.env.TOLVIK_UPDATER_FRONT ?? path.join(REPO, 'build/tolvik-updater-front')
export const VIEWPORT = { width: 1100, height: 720 }

export function tempDir(prefix = 'tolvik-e2e-') {
  return fs.mkdtempSync(path.join(os.tmpdir(), prefix))
}

/**
 * A child answering requests line by line as tolvik-invoke does: "ok"/"err" replies in request
 * order, "event NAME PAYLOAD" and "channel ID MESSAGE" lines between them.
 */
class LineChild {
  constructor(exe, args, options) {
    this.child = spawn(exe, args, { ...options, stdio: ['pipe', 'pipe', 'inherit'] })
    this.pending = []
    this.events = []
    this.onEvent = null
    this.onChannel = null
    this.exited = new Promise((resolve) => this.child.on('exit', resolve))
    const lines = readline.createInterface({ input: this.child.stdout, crlfDelay: Infinity })
    lines.on('line', (line) => this.#line(line))
  }

  #line(line) {
    if (line.startsWith('channel ')) {
      const [, id, ...message] = line.split(' ')
      this.onChannel?.(Number(id), JSON.parse(message.join(' ')))
      return
    }
    if (line.startsWith('event ')) {
      const rest = line.slice(6)
      const blank = rest.indexOf(' ')
      const ev = { name: rest.slice(0, blank), payload: JSON.parse(rest.slice(blank + 1)) }
      this.events.push(ev)
      this.onEvent?.(ev)
      return
    }
    const next = this.pending.shift()
    if (!next) throw new Error('reply without a request: ' + line.slice(0, 200))
    if (line.startsWith('ok ')) next({ ok: true, value: JSON.parse(line.slice(3)) })
    else if (line.startsWith('err ')) next({ ok: false, error: JSON.parse(line.slice(4)) })
    else next({ ok: false, error: 'bad reply line: ' + line.slice(0, 200) })
  }

  /** One command; replies come in request order, as tolvik-invoke answers one at a time. */
  request(cmd, args = {}) {
    return new Promise((resolve) => {
      this.pending.push(resolve)
      this.child.stdin.write(cmd + ' ' + JSON.stringify(args) + '\n')
    })
  }

  async call(cmd, args = {}) {
    const r = await this.request(cmd, args)
    if (!r.ok) throw new Error(`${cmd} failed: ${r.error}`)
    return r.value
  }

  async stop() {
    this.child.stdin.end()
    await this.exited
  }
}

/**
 * tolvik-invoke in a folder of its own. Portable (the marker beside it) its data folder is
 * bin/data; otherwise the per-user folder under root/share, as the program's is.
 */
export class Core extends LineChild {
  constructor(root, { portable = true } = {}) {
    const bin = path.join(root, 'bin')
    fs.mkdirSync(bin, { recursive: true })
    const exe = path.join(bin, 'tolvik-invoke')
    fs.copyFileSync(INVOKE, exe)
    fs.chmodSync(exe, 0o755)
    if (portable) fs.writeFileSync(path.join(bin, 'tolvik.portable'), '')
    const env = { ...process.env, HOME: root, XDG_DATA_HOME: path.join(root, 'share') }
    super(exe, [], { cwd: bin, env })
    this.bin = bin
    this.dataDir = portable ? path.join(bin, 'data') : path.join(root, 'share', 'com.ruvo.tolvik')
  }
}

/** The real update service for a feed, key and program file of the test's own. */
export class UpdaterFront extends LineChild {
  constructor({ feed, pubkey, program }) {
    super(UPDATER_FRONT, [feed, pubkey, program], {})
  }
}

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml' }

/**
 * Serves ui/dist on a local port, and carries the page's calls to its session: a POST to
 * /__tolvik/<session> with {cmd, args, channel} is answered with {ok, value | error}.
 * (Plain HTTP moves 100,000 files far faster than a Playwright binding.)
 */
export async function serveDist(dir = DIST) {
  const sessions = new Map()
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://x')
    if (req.method === 'POST' && url.pathname.startsWith('/__tolvik/')) {
      const session = sessions.get(url.pathname.slice('/__tolvik/'.length))
      const body = []
      req.on('data', (c) => body.push(c))
      req.on('end', async () => {
        const { cmd, args, channel } = JSON.parse(Buffer.concat(body).toString('utf8'))
        const reply = session ? await session.handle(cmd, args, channel) : { ok: false, error: 'no session' }
        res.writeHead(200, { 'content-type': 'application/json' }).end(JSON.stringify(reply))
      })
      return
    }
    if (url.pathname === '/favicon.ico') return void res.writeHead(204).end()
    const rel = url.pathname === '/' ? '/index.html' : decodeURIComponent(url.pathname)
    const file = path.join(dir, path.normalize(rel))
    if (!file.startsWith(dir) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
      res.writeHead(404).end()
      return
    }
    res.writeHead(200, { 'content-type': TYPES[path.extname(file)] ?? 'application/octet-stream' })
    fs.createReadStream(file).pipe(res)
  })
  await new Promise((r) => server.listen(0, '127.0.0.1', r))
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    sessions,
    close: () => new Promise((r) => server.close(r)),
  }
}

// Playwright gives every launch a fresh temporary profile of its own (it refuses an explicit
// --user-data-dir outside a persistent context), so no state leaks between runs.
export function launchChromium() {
  return chromium.launch({
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
    ],
  })
}

// The entry point as the page sees it; the exposed bindings carry every call out to Node.
function entryScript(session) {
  const listeners = new Map()
  const channels = new Map()
  let nextListener = 1
  let nextChannel = 1
  window.__replyAt = {}
  window.__replyOk = {}
  window.__TOLVIK__ = {
    async invoke(cmd, args = {}, channel) {
      const res = await fetch('/__tolvik/' + session, {
        method: 'POST',
        body: JSON.stringify({ cmd, args, channel: channel ?? null }),
      })
      const r = await res.json()
      window.__replyAt[cmd] = performance.now()
      window.__replyOk[cmd] = r.ok
      if (r.ok) return r.value
      throw r.error
    },
    channel(onMessage) {
      const id = nextChannel++
      channels.set(id, onMessage)
      return id
    },
    async listen(event, handler) {
      const id = nextListener++
      listeners.set(id, { event, handler })
      await window.__tolvikListen(event, id)
      return id
    },
    async unlisten(_event, id) {
      listeners.delete(id)
    },
    __channel(channel, _index, message) {
      channels.get(channel)?.(message)
    },
    __event(name, payload) {
      for (const l of listeners.values()) if (l.event === name) l.handler(payload)
    },
  }
}

let sessionCount = 0

/** One page on one core: what the test queues and what the page did are kept here. */
export class Session {
  /** `update`: {feed, pubkey, program} to answer the updater's calls with the real service. */
  static async open(browser, server, { root = tempDir(), update } = {}) {
    const s = new Session(root, update)
    s.context = await browser.newContext({ viewport: VIEWPORT })
    s.context.setDefaultTimeout(10000)
    s.page = await s.context.newPage()
    s.page.on('pageerror', (e) => s.pageErrors.push(String(e)))
    s.page.on('console', (m) => m.type() === 'error' && s.consoleErrors.push(m.text()))
    s.page.on('dialog', async (d) => {
      if (d.type() === 'prompt') return d.accept(s.prompts.shift() ?? '')
      s.alerts.push(d.message())
      await d.accept()
    })
    // The page's own message and prompt boxes: each is recorded (a prompt gets the next queued
    // answer) and closed with its OK button, as a user does.
    await s.page.exposeBinding('__tolvikBox', (_src, box) => {
      if (box.prompt) return s.prompts.shift() ?? ''
      s.alerts.push(box.text)
      return null
    })
    await s.page.addInitScript(() => {
      const seen = new WeakSet()
      new MutationObserver(async () => {
        const box = document.querySelector('.box')
        if (!box || seen.has(box)) return
        seen.add(box)
        const input = box.querySelector('.box-input')
        const answer = await window.__tolvikBox({ prompt: !!input, text: box.querySelector('.box-text').textContent })
        if (input) {
          input.value = answer
          input.dispatchEvent(new Event('input'))
        }
        box.querySelector('.btn-primary').click()
      }).observe(document, { childList: true, subtree: true })
    })
    const id = String(++sessionCount)
    server.sessions.set(id, s)
    s.forget = () => server.sessions.delete(id)
    await s.page.exposeBinding('__tolvikListen', (_src, event) => void s.listening.push(event))
    await s.page.addInitScript(entryScript, id)
    s.core.onEvent = (ev) => void s.page.evaluate(([n, p]) => window.__TOLVIK__.__event(n, p), [ev.name, ev.payload])
    await s.page.goto(server.url)
    await s.page.getByText('主界面').waitFor()
    return s
  }

  constructor(root, update) {
    this.root = root
    // The update block shows only outside portable mode.
    this.core = new Core(root, { portable: !update })
    this.updater = update ? new UpdaterFront(update) : null
    this.delivered = new Map()
    if (this.updater) {
      this.updater.onChannel = (id, message) => {
        this.channelMessages.push(message)
        const deliver = () => this.page.evaluate(([c, m]) => window.__TOLVIK__.__channel(c, 0, m), [id, message])
        this.delivered.set(id, (this.delivered.get(id) ?? Promise.resolve()).then(deliver))
      }
    }
    this.dialogAnswers = []
    this.dialogCalls = []
    this.prompts = []
    this.alerts = []
    this.links = []
    this.restarts = 0
    this.listening = []
    this.commands = []
    this.pageErrors = []
    this.consoleErrors = []
    this.updateOffer = null
    this.channelMessages = []
    // The last reply of each command, when a benchmark checks what the page shows against it.
    this.keepReplies = false
    this.replies = {}
  }

  async handle(cmd, args, channel) {
    if (!cmd.startsWith('plugin:')) {
      this.commands.push(cmd)
      const reply = await this.core.request(cmd, args)
      if (this.keepReplies) this.replies[cmd] = reply
      return reply
    }
    if (this.updater && (cmd.startsWith('plugin:updater|') || cmd === 'plugin:resources|close')) {
      return this.#update(cmd, args, channel)
    }
    const ok = (value = null) => ({ ok: true, value })
    switch (cmd) {
      case 'plugin:dialog|open':
      case 'plugin:dialog|save':
        this.dialogCalls.push({ cmd, args })
        return ok(this.dialogAnswers.length ? this.dialogAnswers.shift() : null)
      case 'plugin:dialog|message':
        this.alerts.push(args.message)
        return ok()
      case 'plugin:text|read_text_file':
        return ok(fs.readFileSync(args.path, 'utf8'))
      case 'plugin:text|write_text_file':
        fs.writeFileSync(args.path, args.contents)
        return ok()
      case 'plugin:opener|open_url':
        this.links.push(args.url)
        return ok()
      case 'plugin:app|version':
        return ok('1.1.2')
      case 'plugin:updater|check':
        return ok(this.updateOffer)
      case 'plugin:resources|close':
        return ok()
      case 'plugin:process|restart':
        this.restarts++
        return ok()
      default:
        return { ok: false, error: `${cmd} not allowed (channel ${channel})` }
    }
  }

  // A channel's messages reach the page in order, all before its request's reply.
  async #update(cmd, args, channel) {
    if (channel === null) return this.updater.request(cmd, args)
    this.delivered.set(channel, Promise.resolve())
    const reply = await this.updater.request(cmd, { ...args, channel })
    await this.delivered.get(channel)
    this.delivered.delete(channel)
    return reply
  }

  /** Delivers the window's drop event, as the native side does for files dropped on it. */
  drop(paths) {
    return this.page.evaluate((p) => window.__TOLVIK__.__event('tolvik://drag-drop', { paths: p }), paths)
  }

  async waitAlert(count = this.alerts.length + 1, timeout = 10000) {
    const end = Date.now() + timeout
    while (this.alerts.length < count) {
      if (Date.now() > end) throw new Error(`no alert after ${JSON.stringify(this.alerts)}`)
      await new Promise((r) => setTimeout(r, 20))
    }
    return this.alerts[count - 1]
  }

  /** Runs `act` and gives the alert text it raised. */
  async alertOf(act) {
    const n = this.alerts.length + 1
    await act()
    return this.waitAlert(n)
  }

  async screenshot(name) {
    const dir = path.join(REPO, 'build/e2e-screens')
    fs.mkdirSync(dir, { recursive: true })
    await this.page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))))
    await this.page.screenshot({ path: path.join(dir, name + '.png') })
  }

  async close() {
    this.forget()
    await this.context.close()
    await this.core.stop()
    await this.updater?.stop()
    fs.rmSync(this.root, { recursive: true, force: true })
  }
}
