import { createApp } from 'vue'
import App from './App.vue'
import { BRIDGE_KEY, createBridge } from './bridge'
import { entry } from './bridge/protocol'
import { i18n } from './i18n'
import { loadLook } from './stores/appearance'
import { listenWatcherRuns } from './stores/watcherRuns'
import './styles/theme.css'
import './styles/base.css'

const bridge = createBridge(entry())
// The watchers' runs are recorded from the start, whichever view is shown.
void listenWatcherRuns(bridge)
// The stored theme and language before the first paint, so the page does not flash.
await loadLook(bridge)
createApp(App).use(i18n).provide(BRIDGE_KEY, bridge).mount('#app')
