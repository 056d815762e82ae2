// The page's one entry point into the program, defined by the script the program injects at
// document start (and by the browser test harness in its place). Nothing but ui/src/bridge/
// touches it.
//
// Wire form (injected script <-> native side):
//   page -> program: window.webkit.messageHandlers.tolvik.postMessage(JSON text of
//                    {"id": number, "cmd": string, "args": object, "channel"?: number})
//   program -> page: window.__TOLVIK__.__reply(id, ok, value)      one per request
//                    window.__TOLVIK__.__channel(channel, index, message)  ordered by index
//                    window.__TOLVIK__.__event(name, payload)     events the page listens to
//
// Command names: the program's own commands by their names ("preview_rename", ...); the
// framework's services as "plugin:<service>|<command>":
//   plugin:dialog|open     {multiple?, directory?, title?, defaultPath? (the folder to start in),
//                           filters?: [{name, extensions}]} -> string | string[] | null
//   plugin:dialog|save     {title?, defaultPath?, filters?} -> string | null
//   plugin:dialog|message  {message, title?, kind?: "info" | "warning" | "error",
//                           buttons?: "ok" | "okcancel"} -> null, or for "okcancel" whether OK
//                           was pressed (the injected script's window.confirm uses it and
//                           returns that promise; window.alert posts a message and returns)
//   plugin:text|read_text_file  {path} -> string      (only paths chosen in a dialog of this run)
//   plugin:text|write_text_file {path, contents} -> null
//   plugin:opener|open_url {url} -> null             (http, https and mailto only)
//   plugin:process|restart {} ; plugin:process|exit {code}
//   plugin:app|version {} -> "1.1.2"
//   plugin:event|listen {event} -> listener id ; plugin:event|unlisten {event, id}
//   plugin:resources|close {rid} -> null  (an offer, with every package downloaded for it, or a package)
//   plugin:updater|check {} -> UpdateOffer | null
//   plugin:updater|download {rid} (with a channel: DownloadEvent messages) -> the downloaded
//                           package's resource id (a number)
//   plugin:updater|install {rid, package} -> null  (the offer, and the package its download
//                           replied with; without "package", the offer's newest package)
// Events: "tolvik://drag-drop" {"paths": [full paths]} when files are dropped on the window;
// "scheduler-file-created" {"directory", "path", "recipe"} from folder watchers;
// "tolvik://progress" {"command", "done", "total"} from a running batch or scan (total null for
// a scan), at most every 100 ms and once more at the end.
// A failed request rejects with the error value: a string for every command and service.

export interface TolvikEntry {
  invoke(cmd: string, args?: Record<string, unknown>, channel?: number): Promise<unknown>
  channel(onMessage: (message: unknown) => void): number
  listen(event: string, handler: (payload: unknown) => void): Promise<number>
  unlisten(event: string, id: number): Promise<void>
}

export const DROP_EVENT = 'tolvik://drag-drop'
export const PROGRESS_EVENT = 'tolvik://progress'

export interface UpdateOffer {
  version: string
  currentVersion: string
  date: string | null
  body: string | null
  rid: number
}

export type DownloadEvent =
  | { event: 'Started'; data: { contentLength?: number } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished' }

declare global {
  interface Window {
    __TOLVIK__?: TolvikEntry
  }
}

export function entry(): TolvikEntry {
  const e = window.__TOLVIK__
  if (!e) throw new Error('Tolvik bridge is not available')
  return e
}
