// The page's theme and language: taken from the stored settings at start, shown at once while
// the settings view changes them, and back to the stored ones when a change is not saved.
import type { AppConfig, Bridge } from '../bridge'
import { setLanguage } from '../i18n'

export type Theme = 'dark' | 'light'
type Look = Pick<AppConfig['general'], 'theme' | 'language'>

const DEFAULT: Look = { theme: 'dark', language: 'zh-CN' }
let stored: Look = { ...DEFAULT }

export function themeOf(theme: string | null | undefined): Theme {
  return theme === 'light' ? 'light' : 'dark'
}

/** Shows the page in a theme and language (stored or not). */
export function applyLook(look: Partial<Look>) {
  if (look.theme !== undefined) document.documentElement.dataset.theme = themeOf(look.theme)
  if (look.language !== undefined) setLanguage(look.language)
}

/** Records the settings as stored (loaded or saved) and shows them. */
export function storedLook(look: Look) {
  stored = { theme: look.theme, language: look.language }
  applyLook(stored)
}

/** Goes back to the stored theme and language (a change the user did not save). */
export function restoreLook() {
  applyLook(stored)
}

/**
 * Reads the stored settings and shows them. Waits at most `waitMs` so a slow core never keeps
 * the page from showing; the look then follows when the reply comes.
 */
export async function loadLook(bridge: Pick<Bridge, 'getConfig'>, waitMs = 1500): Promise<void> {
  applyLook(stored)
  const loaded = bridge.getConfig().then(
    (config) => storedLook(config.general),
    (e) => console.error('Load settings failed:', e),
  )
  await Promise.race([loaded, new Promise<void>((r) => setTimeout(r, waitMs))])
}
