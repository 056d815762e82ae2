// Typed calls into the program: one function per command the page uses and per framework
// service. Components get the bridge through BRIDGE_KEY, so tests hand in a fake entry point.
import { inject, type InjectionKey } from 'vue'
import { folderOf, isAbsolute, joinPath } from './paths'
import { entry, DROP_EVENT, PROGRESS_EVENT, type DownloadEvent, type TolvikEntry, type UpdateOffer } from './protocol'
import type {
  AppConfig,
  FileOpResult,
  FlatItem,
  ImageResult,
  OpenOptions,
  Recipe,
  RenamePreview,
  SaveOptions,
  UndoOutcome,
  UndoRecord,
  WatcherInfo,
} from './types'

export type { DownloadEvent, UpdateOffer, TolvikEntry }
export { DROP_EVENT, PROGRESS_EVENT }
export * from './types'

/** A file as the rename and file-operation commands read it: [path, name]. */
export type FilePair = [string, string]

export interface DropPayload {
  paths?: string[]
}

export interface Updater {
  /** The newer version on offer, or null when the running one is the newest. */
  check(): Promise<UpdateOffer | null>
  /**
   * Downloads and verifies the offer's package, reporting each message of the service's
   * channel; resolves with the package's resource id.
   */
  download(offer: UpdateOffer, onEvent: (event: DownloadEvent) => void): Promise<number>
  /** Replaces the program with the downloaded package. */
  install(offer: UpdateOffer, pkg: number): Promise<void>
  /** Releases the service's handle of an offer the page no longer keeps. */
  close(offer: UpdateOffer): Promise<void>
  restart(): Promise<void>
}

// The folder of the last path a file dialog gave, for this run and the next.
const FOLDER_KEY = 'tolvik.lastFolder'

function storedFolder(): string | null {
  try {
    return window.localStorage?.getItem(FOLDER_KEY) ?? null
  } catch {
    return null // no storage in this engine: the folder is kept for the run only
  }
}

function lastFolderMemory() {
  let folder: string | null = storedFolder()
  return {
    get: () => folder,
    remember(path: string) {
      const f = folderOf(path)
      if (!f) return
      folder = f
      try {
        window.localStorage?.setItem(FOLDER_KEY, f)
      } catch {
        // as above
      }
    },
    /** A proposed file name placed in the folder last used; a full path as it is. */
    place(name: string | undefined): string | undefined {
      if (!name || !folder || isAbsolute(name)) return name ?? folder ?? undefined
      return joinPath(folder, name)
    },
  }
}

export function createBridge(e: TolvikEntry) {
  const call = <T>(cmd: string, args: Record<string, unknown> = {}) =>
    e.invoke(cmd, args) as Promise<T>
  const lastFolder = lastFolderMemory()

  const updater: Updater = {
    check: () => call<UpdateOffer | null>('plugin:updater|check'),
    async download(offer, onEvent) {
      const channel = e.channel((m) => onEvent(m as DownloadEvent))
      return (await e.invoke('plugin:updater|download', { rid: offer.rid }, channel)) as number
    },
    install: (offer, pkg) => call<void>('plugin:updater|install', { rid: offer.rid, package: pkg }),
    close: (offer) => call<void>('plugin:resources|close', { rid: offer.rid }),
    restart: () => call<void>('plugin:process|restart'),
  }

  return {
    // settings, portable mode, autostart
    getConfig: () => call<AppConfig>('get_config'),
    saveConfig: (config: AppConfig) => call<null>('save_config', { config }),
    isPortableMode: () => call<boolean>('is_portable_mode'),
    enableAutostart: () => call<null>('enable_autostart'),
    disableAutostart: () => call<null>('disable_autostart'),

    // gathering and batches
    scanFolder: (folder: string) => call<string[]>('scan_folder', { folder }),
    previewRename: (files: FilePair[], rules: FlatItem[]) =>
      call<RenamePreview>('preview_rename', { files, rules }),
    executeRename: (files: FilePair[], rules: FlatItem[]) =>
      call<[string, string][]>('execute_rename', { files, rules }),
    previewImageOps: (files: string[], ops: FlatItem[]) =>
      call<ImageResult[]>('preview_image_ops', { files, ops }),
    executeImageOps: (files: string[], ops: FlatItem[]) =>
      call<ImageResult[]>('execute_image_ops', { files, ops }),
    executeFileOps: (files: FilePair[], ops: FlatItem[]) =>
      call<FileOpResult[]>('execute_file_ops', { files, ops }),

    // undo
    listUndo: () => call<UndoRecord[]>('list_undo'),
    /** What the undo restored and what it could not; null from a core that does not say. */
    undoOperation: (id: string) => call<UndoOutcome | null>('undo_operation', { id }),
    /** Asks the running image or file batch to start no further file. */
    cancelBatch: () => call<null>('cancel_batch'),

    // recipes
    listRecipes: () => call<Recipe[]>('list_recipes'),
    saveRecipe: (recipe: Recipe) => call<null>('save_recipe', { recipe }),
    deleteRecipe: (id: string) => call<null>('delete_recipe', { id }),
    exportRecipe: (recipe: Recipe) => call<string>('export_recipe', { recipe }),
    importRecipe: (json: string) => call<Recipe>('import_recipe', { json }),

    // folder watchers
    startWatcher: (directory: string, recipeName: string) =>
      call<string>('start_watcher', { directory, recipeName }),
    stopWatcher: (id: string) => call<null>('stop_watcher', { id }),
    listWatchers: () => call<WatcherInfo[]>('list_watchers'),

    // framework services
    // File dialogs start in the folder last used (the native side's home folder at first).
    async open(options: OpenOptions) {
      const chosen = await call<string | string[] | null>('plugin:dialog|open', {
        ...options,
        defaultPath: options.defaultPath ?? lastFolder.get() ?? undefined,
      })
      const first = Array.isArray(chosen) ? chosen[0] : chosen
      if (first) lastFolder.remember(first)
      return chosen
    },
    async save(options: SaveOptions) {
      const path = await call<string | null>('plugin:dialog|save', {
        ...options,
        defaultPath: lastFolder.place(options.defaultPath),
      })
      if (path) lastFolder.remember(path)
      return path
    },
    readTextFile: (path: string) => call<string>('plugin:text|read_text_file', { path }),
    writeTextFile: (path: string, contents: string) =>
      call<null>('plugin:text|write_text_file', { path, contents }),
    openUrl: (url: string) => call<null>('plugin:opener|open_url', { url }),
    appVersion: () => call<string>('plugin:app|version'),
    updater,

    /** Listens to an event; the promise gives the function that stops listening. */
    async listen<T>(event: string, handler: (payload: T) => void): Promise<() => void> {
      const id = await e.listen(event, (p) => handler(p as T))
      return () => void e.unlisten(event, id).catch(() => {})
    },
  }
}

export type Bridge = ReturnType<typeof createBridge>

export const BRIDGE_KEY: InjectionKey<Bridge> = Symbol('tolvik-bridge')

/** The bridge provided by the app (or a test); the window's own entry point otherwise. */
export function useBridge(): Bridge {
  return inject(BRIDGE_KEY, null) ?? createBridge(entry())
}

/** The text of a failure: the core's error text, or an exception's message. */
export function errorText(e: unknown): string {
  if (typeof e === 'string') return e
  if (e instanceof Error) return e.message
  if (e && typeof e === 'object' && typeof (e as { message?: unknown }).message === 'string')
    return (e as { message: string }).message
  return String(e)
}
