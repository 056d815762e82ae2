// The about page's update flow: check, download with progress, install, restart.
import type { UpdateOffer, Updater } from '../bridge'
import { errorText } from '../bridge'
import { percentOf } from './format'

export type UpdateState =
  | 'idle'
  | 'checking'
  | 'up-to-date'
  | 'available'
  | 'downloading'
  | 'installing'
  | 'error'

export interface UpdateModel {
  state: UpdateState
  newVersion: string
  percent: number
  error: string
}

export const UP_TO_DATE_MS = 4000
export const INSTALL_DELAY_MS = 1500

export function newUpdateModel(): UpdateModel {
  return { state: 'idle', newVersion: '', percent: 0, error: '' }
}

const sleep = (ms: number) => new Promise<void>((r) => setTimeout(r, ms))

/**
 * Runs the flow on `model` (a reactive object the view shows). `portable` is read at each
 * action, since the view learns it after start.
 */
export function createUpdateFlow(updater: Updater, model: UpdateModel, portable: () => boolean) {
  let offer: UpdateOffer | null = null
  let idleTimer: ReturnType<typeof setTimeout> | undefined

  const forget = () => {
    if (offer) void updater.close(offer).catch(() => {})
    offer = null
  }
  const fail = (e: unknown) => {
    model.state = 'error'
    model.error = errorText(e)
  }

  async function check() {
    if (portable() || ['checking', 'downloading', 'installing'].includes(model.state)) return
    model.state = 'checking'
    model.error = ''
    try {
      const found = await updater.check()
      if (found === null || found === undefined) {
        forget()
        model.state = 'up-to-date'
        clearTimeout(idleTimer)
        idleTimer = setTimeout(() => {
          if (model.state === 'up-to-date') model.state = 'idle'
        }, UP_TO_DATE_MS)
      } else {
        if (offer !== found) forget()
        offer = found
        model.newVersion = found.version
        model.state = 'available'
      }
    } catch (e) {
      fail(e)
    }
  }

  async function downloadAndInstall() {
    if (!offer || portable() || model.state === 'downloading' || model.state === 'installing') return
    const kept = offer
    model.state = 'downloading'
    model.percent = 0
    model.error = ''
    let total = 0
    let received = 0
    try {
      const pkg = await updater.download(kept, (m) => {
        if (m.event === 'Started') {
          if (m.data?.contentLength) total = m.data.contentLength
        } else if (m.event === 'Progress') {
          received += m.data?.chunkLength ?? 0
          if (total > 0) model.percent = percentOf(received, total)
        }
      })
      model.percent = 100
      model.state = 'installing'
      await sleep(INSTALL_DELAY_MS)
      await updater.install(kept, pkg)
      await updater.restart()
    } catch (e) {
      fail(e)
    }
  }

  /** Stops the pending return to "idle"; the view calls it when it goes away. */
  function dispose() {
    clearTimeout(idleTimer)
  }

  return { check, downloadAndInstall, dispose }
}
