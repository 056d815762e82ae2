// The main view's batches over its file list: the live rename preview, the image and file
// previews, "执行" in each section with its progress and cancel, and "撤销", keeping the list
// where the files are after each.
import { computed, onUnmounted, ref, shallowRef, watch, type Ref } from 'vue'
import type { Bridge, FileEntry, FileOpResult, ImageResult, Progress, RenamePreview, Section } from '../bridge'
import { failureText, t } from '../i18n'
import { batchMessage } from '../support/batch'
import { attempt, showMessage } from '../support/boxes'
import { flattenOps, flattenRules } from '../support/chain'
import { followMoves, inSentOrder, toPairs, toPaths, type Move } from '../support/files'
import { undoMessage } from '../support/undo'
import type { EditorLists } from './useRecipes'

/** How long the rename preview waits for the next change before it asks the core. */
export const PREVIEW_DELAY_MS = 150

export type Task = 'batch' | 'undo' | 'scan'

export function useBatch(bridge: Bridge, files: Ref<FileEntry[]>, lists: EditorLists, section: Ref<Section>) {
  const { rules, imageOps, fileOps } = lists
  // Large batches: the results are replaced whole, never made deeply reactive.
  const preview = shallowRef<RenamePreview | null>(null)
  const previewError = ref('')
  const imageResults = shallowRef<ImageResult[]>([])
  const fileOpResults = shallowRef<FileOpResult[]>([])
  const fileOpsPending = ref(false)
  /** What the core is working on for the page: a batch, an undo or a folder scan. */
  const task = ref<Task | null>(null)
  const progress = shallowRef<Progress | null>(null)
  const cancelling = ref(false)
  const busy = computed(() => task.value !== null)
  /** The section whose batch is running. */
  const runningSection = ref<Section | null>(null)
  // Only the image and file batches stop between files; a rename must finish or roll back.
  const cancellable = computed(
    () => task.value === 'batch' && (runningSection.value === 'image' || runningSection.value === 'file'),
  )

  const say = (text: string) => void showMessage(text)
  const failure = (action: string, e: unknown) => failureText(`main.failed.${action}`, e)

  // The moves of this view's own batches by the undo record they made, for a core whose undo
  // does not say what it restored: undoing such a record moves the list back the same way.
  const ownMoves = new Map<string, Move[]>()
  async function rememberMoves(moves: Move[]) {
    if (moves.length === 0) return
    try {
      const [newest] = await bridge.listUndo()
      if (newest) ownMoves.set(newest.id, moves.map((m) => ({ from: m.to!, to: m.from })))
    } catch {
      // Without the record's id the list simply stays where it is after an undo.
    }
  }

  // The live rename preview: every change of the files or the rename rules starts a new
  // generation; a reply counts only for the generation it was asked for.
  const generation = ref(0)
  const previewGeneration = ref(-1)
  let timer: ReturnType<typeof setTimeout> | undefined
  /** The panel still shows the preview of an earlier chain while the new one is asked for. */
  const previewStale = computed(() => preview.value !== null && previewGeneration.value !== generation.value)

  function chainChanged() {
    generation.value++
    clearTimeout(timer)
    if (files.value.length === 0 || rules.value.length === 0) {
      preview.value = null
      previewError.value = ''
      return
    }
    timer = setTimeout(() => void refreshPreview().catch(() => {}), PREVIEW_DELAY_MS)
  }
  watch(files, chainChanged)
  watch(rules, chainChanged, { deep: true })
  onUnmounted(() => clearTimeout(timer))

  /** The preview of the chain as it stands; rejects with the core's error, shown in the panel. */
  async function refreshPreview(): Promise<RenamePreview> {
    clearTimeout(timer)
    const asked = generation.value
    try {
      const p = await bridge.previewRename(toPairs(files.value), flattenRules(rules.value))
      if (asked === generation.value) {
        preview.value = p
        previewGeneration.value = asked
        previewError.value = ''
      }
      return p
    } catch (e) {
      if (asked === generation.value) previewError.value = failure('preview', e)
      throw e
    }
  }

  /** Runs `body` as the view's one task, with its progress shown until it ends. */
  async function withTask<T>(kind: Task, body: () => Promise<T>): Promise<T> {
    task.value = kind
    progress.value = null
    cancelling.value = false
    try {
      return await body()
    } finally {
      task.value = null
      progress.value = null
      runningSection.value = null
    }
  }

  /** A progress event of the core: shown while a task of this view runs. */
  function onProgress(p: Progress) {
    if (task.value !== null) progress.value = p
  }

  function clearResults() {
    preview.value = null
    imageResults.value = []
    fileOpResults.value = []
    fileOpsPending.value = false
  }

  async function runPreview() {
    if (files.value.length === 0) return say(t('main.needFiles'))
    try {
      if (section.value === 'rename') {
        if (rules.value.length === 0) return say(t('main.needRules'))
        await refreshPreview()
      } else if (section.value === 'image') {
        const sent = toPaths(files.value)
        const results = await bridge.previewImageOps(sent, flattenOps(imageOps.value))
        imageResults.value = inSentOrder(results, (r) => r.original_path, sent)
        previewError.value = ''
      } else {
        // File operations have no dry run: list the files they would work on and run nothing.
        fileOpResults.value = files.value.map((f) => ({ path: f.path, new_path: null, error: null, checksum: null }))
        fileOpsPending.value = true
      }
    } catch (e) {
      // The rename preview shows its own failure in the panel.
      if (section.value !== 'rename') previewError.value = failure('preview', e)
    }
  }

  /** Runs a batch of `which` section; says what `body` answers it came to, or why it failed. */
  async function runBatch(which: Section, body: () => Promise<string>) {
    runningSection.value = which
    await attempt('main.failed.execute', async () => say(await withTask('batch', body)))
  }

  async function executeRename() {
    if (rules.value.length === 0) return say(t('main.needRules'))
    // The check is made on the preview of exactly the chain and files about to run.
    const p = await attempt('main.failed.execute', async () =>
      !previewStale.value && preview.value ? preview.value : refreshPreview(),
    )
    if (!p) return
    if (p.conflicts > 0 || p.errors.length > 0) return say(t('main.fixPreview'))
    const pairs = toPairs(files.value)
    const chain = flattenRules(rules.value)
    await runBatch('rename', async () => {
      const renamed = (await bridge.executeRename(pairs, chain)).map(([from, to]) => ({ from, to }))
      files.value = followMoves(files.value, renamed)
      await rememberMoves(renamed)
      return t('main.renamed')
    })
  }

  async function executeImages() {
    if (imageOps.value.length === 0) return say(t('main.needImageOps'))
    const sent = toPaths(files.value)
    const ops = flattenOps(imageOps.value)
    await runBatch('image', async () => {
      imageResults.value = inSentOrder(await bridge.executeImageOps(sent, ops), (r) => r.original_path, sent)
      return batchMessage('images', imageResults.value)
    })
  }

  async function executeFileOps() {
    if (fileOps.value.length === 0) return say(t('main.needFileOps'))
    const pairs = toPairs(files.value)
    const ops = flattenOps(fileOps.value)
    await runBatch('file', async () => {
      const results = inSentOrder(await bridge.executeFileOps(pairs, ops), (r) => r.path, toPaths(files.value))
      fileOpResults.value = results
      fileOpsPending.value = false
      const moves = results.flatMap((r) => (r.new_path && !r.error ? [{ from: r.path, to: r.new_path }] : []))
      files.value = followMoves(files.value, moves)
      await rememberMoves(moves)
      return batchMessage('fileOps', results)
    })
  }

  const EXECUTE: Record<Section, () => Promise<void>> = {
    rename: executeRename,
    image: executeImages,
    file: executeFileOps,
  }

  async function execute() {
    if (files.value.length === 0) return say(t('main.needFiles'))
    await EXECUTE[section.value]()
  }

  async function cancelBatch() {
    cancelling.value = true
    const asked = await attempt('main.failed.cancel', async () => {
      await bridge.cancelBatch()
      return true
    })
    if (!asked) cancelling.value = false
  }

  const undo = () =>
    attempt('main.failed.undo', async () => {
      const message = await withTask('undo', async () => {
        const history = await bridge.listUndo()
        if (history.length === 0) return t('main.nothingToUndo')
        const id = history[0].id
        const outcome = await bridge.undoOperation(id)
        const moved = outcome?.restored ?? ownMoves.get(id)
        ownMoves.delete(id)
        if (moved) files.value = followMoves(files.value, moved)
        return undoMessage(outcome)
      })
      say(message)
    })

  return {
    preview,
    previewError,
    previewStale,
    imageResults,
    fileOpResults,
    fileOpsPending,
    task,
    progress,
    cancelling,
    busy,
    cancellable,
    withTask,
    onProgress,
    clearResults,
    runPreview,
    execute,
    cancelBatch,
    undo,
  }
}
