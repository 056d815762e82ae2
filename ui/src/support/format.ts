// Number texts the page shows.

/** Bytes as "N B", "N.N KB" or "N.N MB" (one decimal, always printed). */
export function formatSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`
  if (bytes < 1048576) return `${(bytes / 1024).toFixed(1)} KB`
  return `${(bytes / 1048576).toFixed(1)} MB`
}

/** Received of total as a whole percentage, halves rounded upward, at most 100. */
export function percentOf(received: number, total: number): number {
  return Math.min(100, Math.round((received / total) * 100))
}
