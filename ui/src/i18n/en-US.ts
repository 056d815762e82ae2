// The page's English texts: the keys of the Chinese table, written for English readers.
import type { Messages } from './zh-CN'

const enUS: Messages = {
  app: {
    brand: 'Tolvik',
    nav: { main: 'Workspace', settings: 'Settings' },
  },
  settings: {
    title: 'Settings',
    tabs: { general: 'General', scheduler: 'Folder watchers', about: 'About' },
    general: {
      theme: 'Theme',
      themes: { dark: 'Dark', light: 'Light' },
      language: 'Language',
      languages: { zh: '简体中文', en: 'English' },
      autostart: 'Start at login',
      save: 'Save settings',
      saved: 'Settings saved',
      saveFailed: 'Could not save the settings: {error}',
      autostartFailed: 'Could not change start at login: {error}',
    },
    scheduler: {
      directory: 'Watched folder',
      directoryPlaceholder: 'Choose a folder to watch...',
      choose: 'Choose',
      recipe: 'Recipe',
      noRecipe: 'No recipe',
      start: 'Start watching',
      stop: 'Stop',
      noDirectory: 'Choose a folder to watch first',
      startFailed: 'Could not start the watcher: {error}',
      stopFailed: 'Could not stop the watcher: {error}',
      dialogTitle: 'Choose a folder to watch',
      noRuns: 'No file processed yet',
    },
    about: {
      product: 'Tolvik',
      tagline: 'Batch renaming · batch image processing · batch file operations',
      version: 'Version {version}',
      productPage: 'Product page',
      email: 'Contact e-mail',
      copy: 'Copy',
      copied: 'Copied',
      support: 'Feedback and support',
    },
    update: {
      portable: 'The portable edition does not update itself: download the new version and replace this one',
      check: 'Check for updates',
      checking: 'Checking for updates…',
      upToDate: 'You have the latest version, {version}',
      available: 'Version {version} is available',
      install: 'Download and install',
      downloading: 'Downloading {percent}%',
      installing: 'Installing; the program will restart…',
      failed: 'The check failed',
      failedWith: 'The check failed: {error}',
      retry: 'Retry',
    },
  },
}

export default enUS
