// The page's file entries and the two forms in which the batch commands take them.
import type { FileEntry } from '../bridge/types'
import type { FilePair } from '../bridge'

/** The last segment of a path split at "/" and "\"; the whole path when that is empty. */
export function nameFromPath(path: string): string {
  const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'))
  const last = path.slice(cut + 1)
  return last === '' ? path : last
}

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
