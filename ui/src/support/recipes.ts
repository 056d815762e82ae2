// Recipes as the page saves and loads them.
import { toRaw } from 'vue'
import type { ChainItem, Params, Recipe, RecipeEntry } from '../bridge/types'

// A plain deep copy: the editor's params may be reactive proxies.
const copy = <T>(v: T): T => JSON.parse(JSON.stringify(toRaw(v) ?? null)) as T

export interface Lists {
  rules: ChainItem[]
  imageOps: ChainItem[]
  fileOps: ChainItem[]
}

/** A new recipe from the editor lists; id and times from the clock, each read on its own. */
export function buildRecipe(name: string, lists: Lists, now: () => Date = () => new Date()): Recipe {
  return {
    id: String(now().getTime()),
    name,
    rules: lists.rules.map((r): RecipeEntry => ({ type: r.type, params: copy(r.params), enabled: r.enabled })),
    image_ops: lists.imageOps.map((o): RecipeEntry => ({ type: o.type, params: copy(o.params) })),
    file_ops: lists.fileOps.map((o): RecipeEntry => ({ type: o.type, params: copy(o.params) })),
    created_at: now().toISOString(),
    updated_at: now().toISOString(),
  }
}

// The core keeps a recipe's lists as it got them, so an entry may be any JSON value.
function toItem(entry: unknown, keepEnabled: boolean): ChainItem {
  const e = (entry && typeof entry === 'object' ? entry : {}) as Partial<RecipeEntry>
  return {
    type: String(e.type ?? ''),
    enabled: keepEnabled ? (e.enabled ?? true) !== false : true,
    params: copy((e.params ?? {}) as Params),
  }
}

/** The editor lists a recipe loads: rename rules keep "enabled" (true when absent or null). */
export function loadRecipe(recipe: Recipe): Lists {
  return {
    rules: (recipe.rules ?? []).map((e) => toItem(e, true)),
    imageOps: (recipe.image_ops ?? []).map((e) => toItem(e, false)),
    fileOps: (recipe.file_ops ?? []).map((e) => toItem(e, false)),
  }
}

/** The date part of a recipe's creation time, "" when it has none. */
export function createdDate(recipe: Recipe): string {
  return typeof recipe.created_at === 'string' ? recipe.created_at.slice(0, 10) : ''
}
