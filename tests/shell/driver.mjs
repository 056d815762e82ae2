// The one WebDriver client of the roads on the real window and the window benchmarks, over plain
// HTTP to WebKitWebDriver: a Driver, or openSession's calls bound for taking apart.
import fs from 'node:fs'
import path from 'node:path'

// The W3C web element identifier: a found element is an object with this one member.
export const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf'

export class Driver {
  constructor(url) {
    this.url = url
    this.session = null
  }

  async wd(method, route, body) {
    const res = await fetch(this.url + (this.session ? `/session/${this.session}` : '') + route, {
      method,
      headers: { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    })
    const json = await res.json()
    if (!res.ok) throw new Error(`${method} ${route}: ${JSON.stringify(json.value)}`)
    return json.value
  }

  // Starts the program at `binary` with its automation flag.
  async start(binary) {
    const created = await this.wd('POST', '/session', {
      capabilities: {
        alwaysMatch: {
          browserName: 'tolvik',
          'webkitgtk:browserOptions': { binary, args: ['--automation'] },
        },
      },
    })
    this.session = created.sessionId
  }

  // Deleting the session closes the view, which ends the program.
  async end() {
    if (this.session) await this.wd('DELETE', '', undefined).catch((e) => console.error(String(e)))
    this.session = null
  }

  script(src, ...args) {
    return this.wd('POST', '/execute/sync', { script: src, args })
  }

  // A script that calls arguments[arguments.length - 1] with its result.
  scriptAsync(src, ...args) {
    return this.wd('POST', '/execute/async', { script: src, args })
  }

  async until(what, fn, seconds = 20) {
    const end = Date.now() + seconds * 1000
    for (;;) {
      const v = await fn().catch(() => undefined)
      if (v) return v
      if (Date.now() > end) throw new Error('timed out waiting for ' + what)
      await new Promise((r) => setTimeout(r, 100))
    }
  }

  // The first element at `xpath`, once there is one.
  find(xpath, what = xpath) {
    return this.until(what, async () => (await this.wd('POST', '/elements', { using: 'xpath', value: xpath }))[0])
  }

  // Clicks a found element the way a user does (a WebDriver click).
  clickElement(el) {
    return this.wd('POST', `/element/${el[ELEMENT]}/click`, {})
  }

  // Types keys into the focused element (WebDriver key codes: "\uE007" Enter, "\uE00C" Escape).
  keys(text) {
    const actions = [...text].flatMap((k) => [
      { type: 'keyDown', value: k },
      { type: 'keyUp', value: k },
    ])
    return this.wd('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] })
  }

  setSize(width, height) {
    return this.wd('POST', '/window/rect', { width, height })
  }

  // Clicks the element at `xpath` the way a user does (a WebDriver click), once it is there
  // and nothing covers it (a page that repaints as it runs can be caught mid-change).
  async click(xpath, what = xpath) {
    await this.until(what, async () => {
      const el = (await this.wd('POST', '/elements', { using: 'xpath', value: xpath }))[0]
      if (!el) return false
      try {
        await this.clickElement(el)
        return true
      } catch (e) {
        if (String(e).includes('intercepted')) return false
        throw e
      }
    })
  }

  clickButton(text) {
    return this.click(`//button[normalize-space(.)='${text}']`, `button ${text}`)
  }

  // Saves the window as DIR/NAME.png once transitions have ended and two frames have been
  // painted (nothing without DIR).
  async shot(dir, name) {
    if (!dir) return
    await this.scriptAsync(`const done = arguments[0]
      Promise.all(document.getAnimations().map((a) => a.finished)).then(() =>
        requestAnimationFrame(() => requestAnimationFrame(() => done(true))))`)
    fs.mkdirSync(dir, { recursive: true })
    fs.writeFileSync(path.join(dir, name + '.png'), Buffer.from(await this.wd('GET', '/screenshot'), 'base64'))
  }
}

// A session on the program in folder `app`, its calls bound so that a road can take them apart.
// With TOLVIK_SHOTS set to a folder, shot(NAME) saves the window there as NAME.png; close()
// ends the session and the program.
export async function openSession(url, app) {
  const d = new Driver(url)
  await d.start(path.join(app, 'tolvik'))
  return {
    wd: (method, route, body) => d.wd(method, route, body),
    script: (src, ...args) => d.script(src, ...args),
    until: (what, fn, seconds) => d.until(what, fn, seconds),
    find: (xpath, what) => d.find(xpath, what),
    click: (el) => d.clickElement(el),
    clickButton: (text) => d.clickButton(text),
    keys: (text) => d.keys(text),
    setSize: (width, height) => d.setSize(width, height),
    shot: (name) => d.shot(process.env.TOLVIK_SHOTS, name),
    close: () => d.end(),
  }
}
