// Which rows of a long list are in view, for lists of fixed-height rows in one or more
// consecutive runs (each run with its own row height).

export interface Run {
  count: number
  height: number
}

export interface Slice {
  run: number
  index: number
}

/**
 * The rows that cover [top, top + viewport), plus `overscan` rows either side: enough to cover
 * what the engine scrolls before the page renders, and few, since each is work in every frame.
 */
export function visibleRows(runs: readonly Run[], top: number, viewport: number, overscan = 3): {
  rows: Slice[]
  offset: number
  total: number
} {
  let total = 0
  for (const r of runs) total += r.count * r.height
  const rows: Slice[] = []
  let offset = -1
  let y = 0
  const from = Math.max(0, top)
  const to = top + viewport
  for (let k = 0; k < runs.length; k++) {
    const { count, height } = runs[k]
    const end = y + count * height
    if (end > from && y < to && count > 0) {
      const first = Math.max(0, Math.floor((from - y) / height) - (offset < 0 ? overscan : 0))
      const last = Math.min(count, Math.ceil((to - y) / height) + overscan)
      if (offset < 0) offset = y + first * height
      for (let i = first; i < last; i++) rows.push({ run: k, index: i })
    }
    y = end
  }
  return { rows, offset: Math.max(0, offset), total }
}
