// The main view's recipes: the stored list, and saving, loading, exporting, importing and
// deleting one from the editor lists the view owns.
import { ref, shallowRef, type Ref } from 'vue'
import type { Bridge, ChainItem, Recipe } from '../bridge'
import { t } from '../i18n'
import { askText, attempt, showMessage } from '../support/boxes'
import { buildRecipe, loadRecipe } from '../support/recipes'

const JSON_FILTERS = [{ name: 'JSON', extensions: ['json'] }]

export interface EditorLists {
  rules: Ref<ChainItem[]>
  imageOps: Ref<ChainItem[]>
  fileOps: Ref<ChainItem[]>
}

export function useRecipes(bridge: Bridge, lists: EditorLists) {
  const recipes = shallowRef<Recipe[]>([])
  /** The recipe bar is open. */
  const open = ref(false)
  const say = (text: string) => void showMessage(text)

  async function reload() {
    try {
      recipes.value = await bridge.listRecipes()
    } catch (e) {
      console.error('Load recipes failed:', e)
    }
  }

  async function save() {
    const name = await askText(t('main.recipeBar.askTitle'), t('main.recipeBar.askName'))
    if (!name) return
    await attempt('main.failed.save', async () => {
      const recipe = buildRecipe(name, {
        rules: lists.rules.value,
        imageOps: lists.imageOps.value,
        fileOps: lists.fileOps.value,
      })
      await bridge.saveRecipe(recipe)
      await reload()
      say(t('main.recipeBar.saved', { name }))
    })
  }

  function apply(id: string) {
    const recipe = recipes.value.find((r) => r.id === id)
    if (!recipe) return
    const loaded = loadRecipe(recipe)
    lists.rules.value = loaded.rules
    lists.imageOps.value = loaded.imageOps
    lists.fileOps.value = loaded.fileOps
    open.value = false
  }

  const exportOne = (recipe: Recipe) =>
    attempt('main.failed.export', async () => {
      const text = await bridge.exportRecipe(recipe)
      const path = await bridge.save({
        title: t('main.dialogs.exportRecipe'),
        defaultPath: recipe.name + '.json',
        filters: JSON_FILTERS,
      })
      if (!path) return
      await bridge.writeTextFile(path, text)
      say(t('main.recipeBar.exported', { path }))
    })

  const importOne = () =>
    attempt('main.failed.import', async () => {
      const path = await bridge.open({ title: t('main.dialogs.importRecipe'), filters: JSON_FILTERS })
      if (typeof path !== 'string') return
      const recipe = await bridge.importRecipe(await bridge.readTextFile(path))
      await bridge.saveRecipe(recipe)
      await reload()
      say(t('main.recipeBar.imported', { name: recipe.name }))
    })

  const remove = (id: string) =>
    attempt('main.failed.delete', async () => {
      await bridge.deleteRecipe(id)
      await reload()
    })

  return { recipes, open, reload, save, apply, exportOne, importOne, remove }
}
