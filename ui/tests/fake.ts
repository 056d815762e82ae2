// A fake entry point for component tests: each command answers from a handler table, every
// call is recorded, and the test can raise events and channel messages.
import { mount, flushPromises } from '@vue/test-utils'
import type { Component } from 'vue'
import { vi } from 'vitest'
import { BRIDGE_KEY, createBridge } from '../src/bridge'
import { i18n } from '../src/i18n'
import type { TolvikEntry } from '../src/bridge/protocol'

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

export function spyDialogs() {
  // happy-dom has no modal boxes of its own
  const alert = vi.fn((_text?: string) => {})
  const prompt = vi.fn((_text?: string): string | null => null)
  window.alert = alert
  window.prompt = prompt
  const error = vi.spyOn(console, 'error').mockImplementation(() => {})
  return { alert, prompt, error, alerts: () => alert.mock.calls.map((c) => c[0]) }
}
