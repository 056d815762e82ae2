import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest'
import type { DownloadEvent, UpdateOffer, Updater } from '../src/bridge'
import { createUpdateFlow, newUpdateModel } from '../src/support/update'

const offer: UpdateOffer = { version: '1.2.0', currentVersion: '1.1.2', date: null, body: null, rid: 7 }

function fakeUpdater(over: Partial<Updater> = {}) {
  return {
    check: vi.fn(async (): Promise<UpdateOffer | null> => null),
    download: vi.fn(async (_o: UpdateOffer, _on: (e: DownloadEvent) => void) => 9),
    install: vi.fn(async () => {}),
    close: vi.fn(async () => {}),
    restart: vi.fn(async () => {}),
    ...over,
  }
}

beforeEach(() => vi.useFakeTimers())
afterEach(() => vi.useRealTimers())

describe('update check', () => {
  test('nothing newer: up to date for 4000 ms, then idle', async () => {
    const u = fakeUpdater()
    const model = newUpdateModel()
    const flow = createUpdateFlow(u, model, () => false)
    await flow.check()
    expect(model.state).toBe('up-to-date')
    await vi.advanceTimersByTimeAsync(3999)
    expect(model.state).toBe('up-to-date')
    await vi.advanceTimersByTimeAsync(1)
    expect(model.state).toBe('idle')
  })

  test('two clicks while checking start one check', async () => {
    let answer!: (v: UpdateOffer | null) => void
    const u = fakeUpdater({ check: vi.fn(() => new Promise<UpdateOffer | null>((r) => (answer = r))) })
    const model = newUpdateModel()
    const flow = createUpdateFlow(u, model, () => false)
    const first = flow.check()
    void flow.check()
    expect(model.state).toBe('checking')
    answer(offer)
    await first
    expect(u.check).toHaveBeenCalledTimes(1)
    expect(model).toMatchObject({ state: 'available', newVersion: '1.2.0' })
  })

  test.each([
    ['a text', 'network down', 'network down'],
    ['an error', new Error('signature mismatch'), 'signature mismatch'],
  ])('a failure with %s shows its message and can be retried', async (_kind, thrown, message) => {
    const check = vi.fn((): Promise<UpdateOffer | null> => Promise.reject(thrown))
    const u = fakeUpdater({ check })
    const model = newUpdateModel()
    const flow = createUpdateFlow(u, model, () => false)
    await flow.check()
    expect(model).toMatchObject({ state: 'error', error: message })
    check.mockResolvedValueOnce(null)
    await flow.check()
    expect(model).toMatchObject({ state: 'up-to-date', error: '' })
  })

  test('portable mode checks nothing', async () => {
    const u = fakeUpdater()
    const model = newUpdateModel()
    const flow = createUpdateFlow(u, model, () => true)
    await flow.check()
    await flow.downloadAndInstall()
    expect(u.check).not.toHaveBeenCalled()
    expect(model.state).toBe('idle')
  })
})

describe('download and install', () => {
  async function available(download: Updater['download'], over: Partial<Updater> = {}) {
    const u = fakeUpdater({ check: vi.fn(async () => offer), download: vi.fn(download), ...over })
    const model = newUpdateModel()
    const flow = createUpdateFlow(u, model, () => false)
    await flow.check()
    return { u, model, flow }
  }

  test('progress follows the announced length, then installs after 1500 ms and restarts', async () => {
    const seen: number[] = []
    let model!: ReturnType<typeof newUpdateModel>
    const ctx = await available(async (_o, on) => {
      on({ event: 'Started', data: { contentLength: 1000 } })
      on({ event: 'Progress', data: { chunkLength: 125 } })
      seen.push(model.percent)
      on({ event: 'Progress', data: { chunkLength: 375 } })
      seen.push(model.percent)
      on({ event: 'Finished' })
      return 9
    })
    model = ctx.model
    const done = ctx.flow.downloadAndInstall()
    await vi.advanceTimersByTimeAsync(0)
    expect(seen).toEqual([13, 50])
    expect(model).toMatchObject({ state: 'installing', percent: 100 })
    await vi.advanceTimersByTimeAsync(1499)
    expect(ctx.u.install).not.toHaveBeenCalled()
    await vi.advanceTimersByTimeAsync(1)
    await done
    expect(ctx.u.install).toHaveBeenCalledWith(offer, 9)
    expect(ctx.u.restart).toHaveBeenCalledTimes(1)
  })

  test('without a length the bar stays at 0 until the download ends', async () => {
    const seen: number[] = []
    let model!: ReturnType<typeof newUpdateModel>
    const ctx = await available(async (_o, on) => {
      on({ event: 'Started', data: {} })
      on({ event: 'Progress', data: { chunkLength: 500 } })
      seen.push(model.percent)
      return 9
    })
    model = ctx.model
    void ctx.flow.downloadAndInstall()
    await vi.advanceTimersByTimeAsync(0)
    expect(seen).toEqual([0])
    expect(model.percent).toBe(100)
  })

  test.each([
    ['download', { download: () => Promise.reject('connection reset') }],
    ['install', { install: vi.fn(() => Promise.reject('connection reset')) }],
  ])('a failing %s shows the error', async (_step, over) => {
    const ctx = await available((over as Partial<Updater>).download ?? (async () => 9), over as Partial<Updater>)
    const done = ctx.flow.downloadAndInstall()
    await vi.advanceTimersByTimeAsync(1500)
    await done
    expect(ctx.model).toMatchObject({ state: 'error', error: 'connection reset' })
    expect(ctx.u.restart).not.toHaveBeenCalled()
  })

  test('nothing happens without an offer', async () => {
    const u = fakeUpdater()
    const model = newUpdateModel()
    await createUpdateFlow(u, model, () => false).downloadAndInstall()
    expect(u.download).not.toHaveBeenCalled()
    expect(model.state).toBe('idle')
  })
})
