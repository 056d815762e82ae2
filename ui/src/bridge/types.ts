// The shapes the page holds and the core's replies, typed once for every component.

/** One chosen file: its full path and the last segment of that path. */
export interface FileEntry {
  path: string
  name: string
}

export type Params = Record<string, unknown>

/** One item of the three editor lists; only rename rules use `enabled`. */
export interface ChainItem {
  type: string
  enabled: boolean
  params: Params
}

/** An editor item as a recipe stores it ("enabled" only in the rename list). */
export interface RecipeEntry {
  type: string
  params: Params
  enabled?: boolean | null
}

/** A rule, image operation or file operation as the batch commands read it. */
export type FlatItem = { type: string } & Params

export type Section = 'rename' | 'image' | 'file'

export interface RenamePreviewItem {
  original_name: string
  new_name: string
  path: string
  conflict: boolean
  error: string | null
}

export interface RenamePreview {
  items: RenamePreviewItem[]
  conflicts: number
  errors: string[]
}

export interface ImageResult {
  original_path: string
  new_path: string | null
  error: string | null
  original_size: number
  new_size: number | null
}

export interface FileOpResult {
  path: string
  new_path: string | null
  error: string | null
  checksum: string | null
}

export interface UndoRecord {
  id: string
  timestamp: string
  operation: 'rename' | 'image_process' | 'file_move' | string
  file_count: number
  description: string
}

/** What an undo put back (`to` null: the undo removed the file) and what it could not. */
export interface UndoOutcome {
  restored: { from: string; to: string | null }[]
  failed: { path: string; error: string }[]
}

/** A running batch's or scan's progress; `total` is null for a scan. */
export interface Progress {
  command: string
  done: number
  total: number | null
}

export interface Recipe {
  id: string
  name: string
  rules: unknown[]
  image_ops: unknown[]
  file_ops: unknown[]
  created_at: string
  updated_at: string
}

export interface WatcherInfo {
  id: string
  directory: string
  recipe_name: string
  active: boolean
}

export interface RuleConfig {
  rule_type: string
  params: unknown
  enabled: boolean
}

export interface AppConfig {
  general: { theme: string; language: string; auto_start: boolean }
  rules: { rules: RuleConfig[] }
  image: {
    quality: number
    max_width: number | null
    max_height: number | null
    format: string
    strip_exif: boolean
  }
}

export interface DialogFilter {
  name: string
  extensions: string[]
}

export interface OpenOptions {
  multiple?: boolean
  directory?: boolean
  title?: string
  /** The folder the dialog starts in; the folder last used when not given. */
  defaultPath?: string
  filters?: DialogFilter[]
}

export interface SaveOptions {
  title?: string
  defaultPath?: string
  filters?: DialogFilter[]
}
