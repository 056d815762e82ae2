// Keyboard focus inside the page's modal boxes and dialogs.

const FOCUSABLE =
  'button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])'

export function focusables(root: HTMLElement): HTMLElement[] {
  return Array.from(root.querySelectorAll<HTMLElement>(FOCUSABLE))
}

/** Keeps Tab and Shift+Tab inside `root`, wrapping at either end. */
export function trapTab(e: KeyboardEvent, root: HTMLElement) {
  if (e.key !== 'Tab') return
  const all = focusables(root)
  if (all.length === 0) return e.preventDefault()
  const at = all.indexOf(document.activeElement as HTMLElement)
  const next = e.shiftKey ? (at <= 0 ? all.length - 1 : at - 1) : at < 0 || at === all.length - 1 ? 0 : at + 1
  e.preventDefault()
  all[next].focus()
}
