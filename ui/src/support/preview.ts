// What the page reads out of a rename preview beyond the core's own counts.
import type { RenamePreview } from '../bridge/types'

/**
 * For each item, whether its new name is one that another file of the list also gets (the first
 * of each group included), counted as the core counts names: items with an error stay out, and
 * the new name alone is compared, whatever the folder.
 */
export function clashes(preview: RenamePreview): { rows: boolean[]; files: number } {
  const count = new Map<string, number>()
  for (const it of preview.items) if (it.error === null) count.set(it.new_name, (count.get(it.new_name) ?? 0) + 1)
  let files = 0
  const rows = preview.items.map((it) => {
    const clash = it.error === null && (count.get(it.new_name) ?? 0) > 1
    if (clash) files++
    return clash
  })
  return { rows, files }
}
