// A fake entry point for component tests: each command answers from a handler table, every
// call is recorded, and the test can raise events and channel messages.
import { mount, flushPromises } from '@vue/test-utils'
import { watch, type Component } from 'vue'
import { vi } from 'vitest'
import { BRIDGE_KEY, createBridge } from '../src/bridge'
import { i18n } from '../src/i18n'
import type { TolvikEntry } from '../src/bridge/protocol'
import { boxes } from '../src/support/boxes'

export type Handler = (args: Record<string, unknown>, channel?: number) => unknown
export type Handlers = Record<string, Handler>

export interface Call {
  cmd: string
  args: Record<string, unknown>
}

export function fakeEntry(handlers: Handlers = {}) {
  const calls: Call[] = []
  const listeners = new Map<number, { event: string; handler: (p: unknown) => void }>()
  const channels = new Map<number, (m: unknown) => void>()
  let next = 1
  const entry: TolvikEntry = {
    async invoke(cmd, args = {}, channel) {
      calls.push({ cmd, args })
      const h = handlers[cmd]
      if (!h) throw `no fake for ${cmd}`
      return h(args, channel)
    },
    channel(onMessage) {
      const id = next++
      channels.set(id, onMessage)
      return id
    },
    async listen(event, handler) {
      if (handlers['listen']) handlers['listen']({ event })
      const id = next++
      listeners.set(id, { event, handler })
      return id
    },
    async unlisten(_event, id) {
      listeners.delete(id)
    },
  }
  return {
    entry,
    calls,
    handlers,
    bridge: createBridge(entry),
    /** The commands called, in order, framework services included. */
    names: () => calls.map((c) => c.cmd),
    argsOf: (cmd: string) => calls.filter((c) => c.cmd === cmd).map((c) => c.args),
    emit(event: string, payload: unknown) {
      for (const l of listeners.values()) if (l.event === event) l.handler(payload)
    },
    send(channel: number, message: unknown) {
      channels.get(channel)?.(message)
    },
    listenerCount: () => listeners.size,
  }
}

export type Fake = ReturnType<typeof fakeEntry>

/** A handler that fails with the core's error text. */
export const fail = (text: string): Handler => () => Promise.reject(text)

export async function mountWith(component: Component, fake: Fake, props: Record<string, unknown> = {}) {
  const wrapper = mount(component, {
    props,
    attachTo: document.body,
    global: { plugins: [i18n], provide: { [BRIDGE_KEY as symbol]: fake.bridge } },
  })
  await flushPromises()
  return wrapper
}

let stopAnswering: (() => void) | null = null

/** Leaves the page's boxes open, for a test that looks at them. */
export function keepBoxes() {
  stopAnswering?.()
  stopAnswering = null
  boxes.splice(0)
}

/**
 * Answers every box at once: the page's own boxes (a message is recorded as an alert, a prompt
 * gets what `prompt` returns) and the web view's alert and prompt (happy-dom has none).
 */
export function spyDialogs() {
  const alert = vi.fn((_text?: string) => {})
  const prompt = vi.fn((_text?: string): string | null => null)
  window.alert = alert
  window.prompt = prompt
  const titles: string[] = []
  stopAnswering?.()
  boxes.splice(0)
  window.localStorage.clear() // the file dialogs' last folder
  stopAnswering = watch(
    () => boxes.length,
    () => {
      const box = boxes[0]
      if (!box) return
      titles.push(box.title)
      if (box.kind === 'prompt') box.close(prompt(box.text))
      else {
        alert(box.text)
        box.close(null)
      }
    },
    { flush: 'sync' },
  )
  const error = vi.spyOn(console, 'error').mockImplementation(() => {})
  return { alert, prompt, error, titles, alerts: () => alert.mock.calls.map((c) => c[0]) }
}
