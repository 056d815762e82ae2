// Splitting the paths the core gives. A path from this system's own file tree starts with "/",
// and there "\" is an ordinary character of a name ("a\b.txt" is one name); any other path
// (a Windows one) is split at both "/" and "\".

function lastSeparator(path: string): number {
  const slash = path.lastIndexOf('/')
  return path.startsWith('/') ? slash : Math.max(slash, path.lastIndexOf('\\'))
}

/** The last segment of a path; the whole path when that is empty (the path ends in a separator). */
export function nameFromPath(path: string): string {
  const last = path.slice(lastSeparator(path) + 1)
  return last === '' ? path : last
}

/** The path without its last segment ("" for a bare name); a root keeps its separator. */
export function folderOf(path: string): string {
  const cut = lastSeparator(path)
  if (cut < 0) return ''
  return cut === 0 || path[cut - 1] === ':' ? path.slice(0, cut + 1) : path.slice(0, cut)
}

/** A name joined to a folder with the folder's own separator. */
export function joinPath(folder: string, name: string): string {
  const sep = !folder.startsWith('/') && folder.includes('\\') ? '\\' : '/'
  return folder.endsWith(sep) ? folder + name : folder + sep + name
}

/** Whether a path names its place fully ("/…", "\…", "C:…"). */
export const isAbsolute = (path: string) => /^([/\\]|[A-Za-z]:)/.test(path)
