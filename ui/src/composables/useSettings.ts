// The settings view's state, shared by its tabs through the view: what the core stores and
// reports, and what the user picks on a tab, which lasts while the view is open (a tab is made
// afresh each time it is shown).
import { inject, onUnmounted, provide, reactive, ref, shallowRef, type InjectionKey } from 'vue'
import type { AppConfig, Bridge, Recipe, WatcherInfo } from '../bridge'
import { createUpdateFlow, newUpdateModel } from '../support/update'

function createSettings(bridge: Bridge) {
  const config = ref<AppConfig | null>(null)
  const version = ref('')
  const portable = ref(false)
  const recipes = shallowRef<Recipe[]>([])
  const watchers = shallowRef<WatcherInfo[]>([])
  const watchDir = ref('')
  const recipeName = ref('')
  const update = reactive(newUpdateModel())
  const flow = createUpdateFlow(bridge.updater, update, () => portable.value)

  async function loadWatchers() {
    try {
      watchers.value = await bridge.listWatchers()
    } catch (e) {
      console.error('Load watchers failed:', e)
    }
  }

  return { bridge, config, version, portable, recipes, watchers, watchDir, recipeName, update, flow, loadWatchers }
}

export type Settings = ReturnType<typeof createSettings>

const SETTINGS_KEY: InjectionKey<Settings> = Symbol('tolvik-settings')

/** Made by the settings view for its tabs; the update flow ends with the view. */
export function provideSettings(bridge: Bridge): Settings {
  const settings = createSettings(bridge)
  provide(SETTINGS_KEY, settings)
  onUnmounted(() => settings.flow.dispose())
  return settings
}

/** The settings view's state, in one of its tabs. */
export function useSettings(): Settings {
  const settings = inject(SETTINGS_KEY)
  if (!settings) throw new Error('a settings tab outside the settings view')
  return settings
}
