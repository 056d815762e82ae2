// Timeouts of a component, dropped when it goes away.
import { onUnmounted } from 'vue'

/** A timeout that is dropped when the component goes away. */
export function useLater() {
  const timers = new Set<ReturnType<typeof setTimeout>>()
  onUnmounted(() => timers.forEach(clearTimeout))
  return function later(ms: number, fn: () => void) {
    const id = setTimeout(() => {
      timers.delete(id)
      fn()
    }, ms)
    timers.add(id)
  }
}
