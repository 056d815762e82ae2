// The page's file entries and the two forms in which the batch commands take them.
import type { FileEntry } from '../bridge/types'
import type { FilePair } from '../bridge'
import { nameFromPath } from '../bridge/paths'

export { nameFromPath }

export function toEntries(paths: readonly string[]): FileEntry[] {
  const out = new Array<FileEntry>(paths.length)
  for (let i = 0; i < paths.length; i++) out[i] = { path: paths[i], name: nameFromPath(paths[i]) }
  return out
}

export function toPairs(files: readonly FileEntry[]): FilePair[] {
  return files.map((f) => [f.path, f.name])
}

export function toPaths(files: readonly FileEntry[]): string[] {
  return files.map((f) => f.path)
}

/** A file the core moved: where it stood and where it is now (null when it is gone). */
export interface Move {
  from: string
  to: string | null
}

/**
 * The list with each moved file at its new path and each removed one left out. A path that one
 * move leaves and another fills (an original put back where its output stood) stays.
 */
export function followMoves(files: readonly FileEntry[], moves: readonly Move[]): FileEntry[] {
  if (moves.length === 0) return files.slice()
  const where = new Map<string, string | null>()
  const filled = new Set<string>()
  for (const m of moves) {
    where.set(m.from, m.to)
    if (m.to !== null) filled.add(m.to)
  }
  const out: FileEntry[] = []
  for (const f of files) {
    const to = where.get(f.path)
    if (to === undefined || (to === null && filled.has(f.path))) out.push(f)
    else if (to !== null) out.push({ path: to, name: nameFromPath(to) })
  }
  return out
}

const digit = (c: number) => c >= 48 && c <= 57

/** Compares two names with runs of digits taken as numbers ("2" before "10"); ties fall back to the code units. */
export function naturalCompare(a: string, b: string): number {
  let i = 0
  let j = 0
  while (i < a.length && j < b.length) {
    const ca = a.charCodeAt(i)
    const cb = b.charCodeAt(j)
    if (digit(ca) && digit(cb)) {
      let ei = i
      let ej = j
      while (ei < a.length && digit(a.charCodeAt(ei))) ei++
      while (ej < b.length && digit(b.charCodeAt(ej))) ej++
      // Leading zeros do not count: compare the significant digits by length, then by text.
      let si = i
      let sj = j
      while (si < ei - 1 && a.charCodeAt(si) === 48) si++
      while (sj < ej - 1 && b.charCodeAt(sj) === 48) sj++
      const d = ei - si - (ej - sj) || (a.slice(si, ei) < b.slice(sj, ej) ? -1 : a.slice(si, ei) > b.slice(sj, ej) ? 1 : 0)
      if (d !== 0) return d
      i = ei
      j = ej
      continue
    }
    const la = ca >= 65 && ca <= 90 ? ca + 32 : ca
    const lb = cb >= 65 && cb <= 90 ? cb + 32 : cb
    if (la !== lb) return la - lb
    i++
    j++
  }
  if (i < a.length || j < b.length) return i < a.length ? 1 : -1
  return a < b ? -1 : a > b ? 1 : 0
}

/** Paths in natural order, folder by folder: a folder's segments are compared before its files'. */
export function sortPaths(paths: readonly string[]): string[] {
  const split = paths.map((p) => ({ p, parts: p.split(/[/\\]/) }))
  split.sort((x, y) => {
    const n = Math.min(x.parts.length, y.parts.length)
    for (let k = 0; k < n; k++) {
      const d = naturalCompare(x.parts[k], y.parts[k])
      if (d !== 0) return d
    }
    return x.parts.length - y.parts.length || (x.p < y.p ? -1 : x.p > y.p ? 1 : 0)
  })
  return split.map((s) => s.p)
}

/**
 * Results put in the order of the files sent, run by run (one run per operation of `files.length`
 * results); a result whose path was not sent keeps its place after those that were.
 */
export function inSentOrder<T>(results: readonly T[], pathOf: (r: T) => string, sent: readonly string[]): T[] {
  const first = new Map<string, number[]>()
  sent.forEach((p, i) => {
    const q = first.get(p)
    if (q) q.push(i)
    else first.set(p, [i])
  })
  const n = Math.max(1, sent.length)
  const out: T[] = []
  for (let k = 0; k < results.length; k += n) {
    const used = new Map<string, number>()
    const run = results.slice(k, k + n).map((r, at) => {
      const p = pathOf(r)
      const seen = used.get(p) ?? 0
      used.set(p, seen + 1)
      const q = first.get(p)
      return { r, key: q && seen < q.length ? q[seen] : n + at }
    })
    run.sort((x, y) => x.key - y.key)
    for (const x of run) out.push(x.r)
  }
  return out
}

// Marks that change how the text around them is ordered on screen (embeddings, overrides,
// isolates, direction marks).
const BIDI_CONTROLS = /[\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069]/g

/**
 * A name or path as the page shows it: each direction control spelled out ("<U+202E>"), so
 * "invoice\u202egpj.exe" reads as what it is and not as "invoiceexe.jpg".
 */
export function shown(text: string): string {
  return text.replace(BIDI_CONTROLS, (c) => `<U+${c.charCodeAt(0).toString(16).toUpperCase().padStart(4, '0')}>`)
}
