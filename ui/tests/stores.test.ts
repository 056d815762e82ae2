// The page-wide stores: the look taken from the stored settings at start, and the watcher runs
// recorded from the core's event whichever view is shown.
import { afterEach, describe, expect, test, vi } from 'vitest'
import { loadLook, storedLook } from '../src/stores/appearance'
import { PROCESSED_EVENT, listenWatcherRuns, recordRun, resetWatcherRuns, runsOf } from '../src/stores/watcherRuns'
import { t } from '../src/i18n'
import { fail, fakeEntry } from './fake'

afterEach(() => {
  storedLook({ theme: 'dark', language: 'zh-CN' })
  resetWatcherRuns()
  vi.useRealTimers()
  vi.restoreAllMocks()
})

const general = (theme: string, language: string) => ({
  general: { theme, language, auto_start: false },
  rules: { rules: [] },
  image: { quality: 85, max_width: null, max_height: null, format: 'jpeg', strip_exif: true },
})

describe('the look at start', () => {
  test('the stored theme and language apply before the page shows', async () => {
    const fake = fakeEntry({ get_config: () => general('light', 'en') })
    await loadLook(fake.bridge)
    expect(document.documentElement.dataset.theme).toBe('light')
    expect(t('app.nav.settings')).toBe('Settings')
  })

  test.each([
    ['an unknown theme and language', () => general('blue', 'fr'), 'dark', '设置'],
    ['a failing get_config', fail('locked'), 'dark', '设置'],
  ])('%s leaves the dark Chinese page', async (_what, handler, theme, text) => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    const fake = fakeEntry({ get_config: handler })
    await loadLook(fake.bridge)
    expect(document.documentElement.dataset.theme).toBe(theme)
    expect(t('app.nav.settings')).toBe(text)
  })

  test('a slow core does not hold the page back; its reply applies when it comes', async () => {
    vi.useFakeTimers()
    let answer: (v: unknown) => void = () => {}
    const fake = fakeEntry({ get_config: () => new Promise((r) => (answer = r)) })
    const loading = loadLook(fake.bridge, 1500)
    await vi.advanceTimersByTimeAsync(1500)
    await loading
    expect(document.documentElement.dataset.theme).toBe('dark')
    answer(general('light', 'zh-CN'))
    await vi.runAllTimersAsync()
    expect(document.documentElement.dataset.theme).toBe('light')
  })
})

describe('watcher runs', () => {
  test('the event is listened to once, however often the page asks', async () => {
    const fake = fakeEntry()
    await listenWatcherRuns(fake.bridge)
    await listenWatcherRuns(fake.bridge)
    expect(fake.listenerCount()).toBe(1)
    fake.emit(PROCESSED_EVENT, { directory: '/in', path: '/in/a', recipe: 'r', result: '/in/b', error: null })
    expect(runsOf('/in', 'r').map((r) => [r.path, r.result, r.error])).toEqual([['/in/a', '/in/b', null]])
  })

  test.each([[null], ['text'], [{ path: '/in/a' }], [{ directory: '/in', path: 3 }]])(
    'a payload without a folder and a path (%j) is ignored',
    (payload) => {
      recordRun(payload)
      expect(runsOf('/in', '')).toEqual([])
    },
  )

  test('a run without a recipe belongs to the watcher with none; odd result fields read as null', () => {
    recordRun({ directory: '/in', path: '/in/a', result: 7, error: false })
    expect(runsOf('/in', '').map((r) => [r.result, r.error])).toEqual([[null, null]])
  })
})
