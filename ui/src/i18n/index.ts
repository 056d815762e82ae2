// The page's languages: one message table each, the stored setting's value mapped to one of
// them. Components and plain modules alike call `t` (the global composer's, so a change of
// language re-renders every text at once, with or without the plugin installed).
import { createI18n } from 'vue-i18n'
import { errorText } from '../bridge'
import { englishCoreText } from './core'
import enUS from './en-US'
import zhCN, { type Messages } from './zh-CN'

export type Locale = 'zh-CN' | 'en-US'
export const LOCALES: Locale[] = ['zh-CN', 'en-US']

export const i18n = createI18n<[Messages], Locale, false>({
  legacy: false,
  locale: 'zh-CN',
  fallbackLocale: 'zh-CN',
  messages: { 'zh-CN': zhCN, 'en-US': enUS },
  missingWarn: false,
  fallbackWarn: false,
})

export const t = i18n.global.t

/** The table for a stored "language" value: "en" (what the settings store) or any English tag. */
export function localeOf(language: string | null | undefined): Locale {
  return /^en\b/i.test(language ?? '') ? 'en-US' : 'zh-CN'
}

export function currentLocale(): Locale {
  return i18n.global.locale.value
}

/** Shows the page in the language of a stored "language" value. */
export function setLanguage(language: string | null | undefined) {
  const locale = localeOf(language)
  i18n.global.locale.value = locale
  document.documentElement.lang = locale
}

/** A text the core replied with, in the page's language (the core's own text when unknown). */
export function coreText(text: string): string {
  if (currentLocale() === 'zh-CN') return text
  const english = englishCoreText(text)
  // A rewritten text may stand alone (a tag, a line), so it starts as a sentence does.
  return english === text ? text : english.charAt(0).toUpperCase() + english.slice(1)
}

/** A failure in the page's error form: the action's text (key) with the failure's text as {error}. */
export function failureText(key: string, e: unknown): string {
  return t(key, { error: coreText(errorText(e)) })
}
