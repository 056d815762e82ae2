import { createApp } from 'vue'
import App from './App.vue'
import { BRIDGE_KEY, createBridge } from './bridge'
import { entry } from './bridge/protocol'
import './styles/base.css'

createApp(App).provide(BRIDGE_KEY, createBridge(entry())).mount('#app')
