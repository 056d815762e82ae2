// What the page says after an undo.
import type { UndoOutcome } from '../bridge/types'

// A long list of failures is cut here; the count says how many there were.
const SHOWN = 10

/** "撤销成功" when everything came back (or the core does not say); otherwise what did not. */
export function undoMessage(outcome: UndoOutcome | null): string {
  const failed = outcome?.failed ?? []
  if (failed.length === 0) return '撤销成功'
  const restored = outcome?.restored.length ?? 0
  const lines = failed.slice(0, SHOWN).map((f) => `${f.path}: ${f.error}`)
  if (failed.length > SHOWN) lines.push(`…… 另有 ${failed.length - SHOWN} 个`)
  const head =
    restored === 0
      ? `撤销失败: ${failed.length} 个文件未能恢复`
      : `撤销未完成: 已恢复 ${restored} 个文件，${failed.length} 个未能恢复`
  return head + '\n' + lines.join('\n')
}
