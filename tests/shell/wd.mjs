// A small WebDriver client for the roads on the real window (plain HTTP to WebKitWebDriver).
// With TOLVIK_SHOTS set to a folder, shot(NAME) saves the window there as NAME.png.
import fs from 'node:fs'
import path from 'node:path'

// The W3C web element identifier: a found element is an object with this one member.
export const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf'

export async function openSession(driver, app) {
  let session = null
  async function wd(method, route, body) {
    const res = await fetch(driver + (session ? `/session/${session}` : '') + route, {
      method,
      headers: { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    })
    const json = await res.json()
    if (!res.ok) throw new Error(`${method} ${route}: ${JSON.stringify(json.value)}`)
    return json.value
  }
  const created = await wd('POST', '/session', {
    capabilities: {
      alwaysMatch: {
        browserName: 'tolvik',
        'webkitgtk:browserOptions': { binary: path.join(app, 'tolvik'), args: ['--automation'] },
      },
    },
  })
  session = created.sessionId

  const script = (src, ...args) => wd('POST', '/execute/sync', { script: src, args })
  const shots = process.env.TOLVIK_SHOTS

  async function until(what, fn, seconds = 20) {
    const end = Date.now() + seconds * 1000
    for (;;) {
      const v = await fn().catch(() => undefined)
      if (v) return v
      if (Date.now() > end) throw new Error('timed out waiting for ' + what)
      await new Promise((r) => setTimeout(r, 100))
    }
  }

  const xpathText = (text) => `normalize-space(.)='${text}'`
  async function find(xpath, what = xpath) {
    return until(what, async () => (await wd('POST', '/elements', { using: 'xpath', value: xpath }))[0])
  }

  return {
    wd,
    script,
    until,
    find,
    /** Clicks an element the way a user does (a WebDriver click). */
    click: (el) => wd('POST', `/element/${el[ELEMENT]}/click`, {}),
    /** Finds a button by its text and clicks it. */
    async clickButton(text) {
      const el = await find(`//button[${xpathText(text)}]`, `button ${text}`)
      await wd('POST', `/element/${el[ELEMENT]}/click`, {})
    },
    /** Types keys into the focused element (WebDriver key codes: "\uE007" Enter, "\uE00C" Escape). */
    keys: (text) =>
      wd('POST', '/actions', {
        actions: [
          {
            type: 'key',
            id: 'keyboard',
            actions: [...text].flatMap((k) => [
              { type: 'keyDown', value: k },
              { type: 'keyUp', value: k },
            ]),
          },
        ],
      }),
    setSize: (width, height) => wd('POST', '/window/rect', { width, height }),
    /** Saves the window as NAME.png once transitions have ended and two frames have been painted. */
    async shot(name) {
      if (!shots) return
      await wd('POST', '/execute/async', {
        script: `const done = arguments[0]
          Promise.all(document.getAnimations().map((a) => a.finished)).then(() =>
            requestAnimationFrame(() => requestAnimationFrame(() => done(true))))`,
        args: [],
      })
      fs.mkdirSync(shots, { recursive: true })
      fs.writeFileSync(path.join(shots, name + '.png'), Buffer.from(await wd('GET', '/screenshot'), 'base64'))
    },
    close: () => wd('DELETE', '', undefined).catch((e) => console.error(String(e))),
  }
}
