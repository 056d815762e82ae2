// What the page says when an image or file batch ends.
import { t } from '../i18n'

/** The core's error text for a file a stopped batch did not start. */
export const CANCELLED = '已取消'

export type BatchKind = 'images' | 'fileOps'

/** "完成" when the batch ran to its end; after a cancel, how many were done, failed and not started. */
export function batchMessage(kind: BatchKind, results: readonly { error: string | null }[]): string {
  let cancelled = 0
  let failed = 0
  for (const r of results) {
    if (r.error === CANCELLED) cancelled++
    else if (r.error !== null) failed++
  }
  if (cancelled === 0) return t(`main.done.${kind}`)
  const done = results.length - cancelled - failed
  return t(`main.cancelled.${kind}${failed > 0 ? 'WithFailures' : ''}`, { done, failed, cancelled })
}
