// What the page says after an undo.
import type { UndoOutcome } from '../bridge/types'
import { coreText, t } from '../i18n'

// A long list of failures is cut here; the count says how many there were.
const SHOWN = 10

/** "撤销成功" when everything came back (or the core does not say); otherwise what did not. */
export function undoMessage(outcome: UndoOutcome | null): string {
  const failed = outcome?.failed ?? []
  if (failed.length === 0) return t('main.undone')
  const restored = outcome?.restored.length ?? 0
  const lines = failed.slice(0, SHOWN).map((f) => `${f.path}: ${coreText(f.error)}`)
  if (failed.length > SHOWN) lines.push(t('main.andMore', { n: failed.length - SHOWN }))
  const head =
    restored === 0
      ? t('main.undoFailedFiles', { n: failed.length })
      : t('main.undoPartly', { restored, failed: failed.length })
  return head + '\n' + lines.join('\n')
}
