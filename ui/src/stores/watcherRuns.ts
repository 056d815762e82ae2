// What the folder watchers did: the last runs of each watcher, from the core's event, kept for
// the page's whole life (listened to once at start, so switching views or hiding the window
// loses nothing). A watcher is known by its folder and recipe, as the event names it.
import { shallowReactive } from 'vue'
import type { Bridge } from '../bridge'

export const PROCESSED_EVENT = 'scheduler-file-processed'
export const RUNS_KEPT = 50

export interface WatcherRun {
  /** Unique in the page's life: the run's key in lists. */
  id: number
  /** When the page learnt of it, in milliseconds since 1970. */
  at: number
  path: string
  /** The file's final path, or null when a step failed. */
  result: string | null
  error: string | null
}

interface ProcessedPayload {
  directory?: unknown
  path?: unknown
  recipe?: unknown
  result?: unknown
  error?: unknown
}

let seq = 0
const runs = shallowReactive(new Map<string, WatcherRun[]>())
const keyOf = (directory: string, recipe: string) => directory + '\0' + recipe
const textOr = (v: unknown, none: string | null) => (typeof v === 'string' ? v : none)

/** The watcher's runs, newest first (at most RUNS_KEPT). */
export function runsOf(directory: string, recipe: string): readonly WatcherRun[] {
  return runs.get(keyOf(directory, recipe)) ?? []
}

/** Adds one event's run; a payload without a folder and a path is ignored. */
export function recordRun(payload: unknown, at = Date.now()) {
  const p = (payload ?? {}) as ProcessedPayload
  if (typeof p.directory !== 'string' || typeof p.path !== 'string') return
  const key = keyOf(p.directory, textOr(p.recipe, '')!)
  const run: WatcherRun = { id: ++seq, at, path: p.path, result: textOr(p.result, null), error: textOr(p.error, null) }
  runs.set(key, [run, ...(runs.get(key) ?? [])].slice(0, RUNS_KEPT))
}

/** Forgets a stopped watcher's runs, so a new watcher on the same folder starts empty. */
export function forgetRuns(directory: string, recipe: string) {
  runs.delete(keyOf(directory, recipe))
}

let listening: Promise<unknown> | null = null

/** Starts recording the core's events; later calls do nothing. */
export function listenWatcherRuns(bridge: Pick<Bridge, 'listen'>): Promise<unknown> {
  listening ??= bridge.listen(PROCESSED_EVENT, (p) => recordRun(p)).catch((e) => {
    listening = null
    console.error('Listen to watcher runs failed:', e)
  })
  return listening
}

/** Empties the record and forgets the listener (for tests). */
export function resetWatcherRuns() {
  runs.clear()
  listening = null
}
