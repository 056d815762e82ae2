import { flushPromises, type VueWrapper } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest'
import publisher from '../../manifest/publisher.json'
import SettingsView from '../src/views/SettingsView.vue'
import type { AppConfig, Recipe, WatcherInfo } from '../src/bridge/types'
import { storedLook } from '../src/stores/appearance'
import { RUNS_KEPT, recordRun, resetWatcherRuns } from '../src/stores/watcherRuns'
import { choose, click, optionsOf } from './dom'
import { fail, fakeEntry, mountWith, spyDialogs, type Handlers } from './fake'

let dialogs: ReturnType<typeof spyDialogs>
beforeEach(() => (dialogs = spyDialogs()))
afterEach(() => {
  storedLook({ theme: 'dark', language: 'zh-CN' })
  resetWatcherRuns()
  vi.useRealTimers()
  vi.restoreAllMocks()
  document.body.innerHTML = ''
})

const config = (): AppConfig => ({
  general: { theme: 'dark', language: 'zh-CN', auto_start: false },
  rules: { rules: [{ rule_type: 'replace', params: { find: 'a' }, enabled: true }] },
  image: { quality: 85, max_width: null, max_height: 1080, format: 'jpeg', strip_exif: true },
})
const recipe = (id: string, name: string): Recipe => ({
  id, name, rules: [], image_ops: [], file_ops: [], created_at: '', updated_at: '',
})

async function settings(over: Handlers = {}) {
  let watchers: WatcherInfo[] = []
  const fake = fakeEntry({
    'plugin:app|version': () => '1.1.2',
    is_portable_mode: () => false,
    get_config: config,
    save_config: () => null,
    list_recipes: () => [recipe('1', '相册'), recipe('2', '归档')],
    list_watchers: () => watchers,
    enable_autostart: () => null,
    disable_autostart: () => null,
    start_watcher: (a) => {
      watchers = [...watchers, { id: 'w' + watchers.length, directory: a.directory as string, recipe_name: a.recipeName as string, active: true }]
      return 'w'
    },
    stop_watcher: (a) => {
      watchers = watchers.filter((w) => w.id !== a.id)
      return null
    },
    'plugin:dialog|open': () => '/watch/in',
    'plugin:opener|open_url': () => null,
    'plugin:updater|check': () => null,
    ...over,
  })
  const w = await mountWith(SettingsView, fake)
  return { fake, w }
}

describe('start', () => {
  test('asks for the version, portable mode, the settings, the recipes and the watchers, in order', async () => {
    const { fake } = await settings()
    expect(fake.names()).toEqual(['plugin:app|version', 'is_portable_mode', 'get_config', 'list_recipes', 'list_watchers'])
  })

  test.each([
    ['get_config', ['list_recipes', 'list_watchers']],
    ['list_recipes', ['list_watchers']],
  ])('a failing %s goes to the console and skips the rest', async (cmd, skipped) => {
    const { fake } = await settings({ [cmd]: fail('nope') })
    expect(dialogs.error).toHaveBeenCalledWith('Settings init failed:', 'nope')
    for (const s of skipped) expect(fake.names()).not.toContain(s)
  })

  test('a failing version or portable query is silent', async () => {
    const { w } = await settings({ 'plugin:app|version': fail('x'), is_portable_mode: fail('y') })
    expect(dialogs.error).not.toHaveBeenCalled()
    await click(w, '关于')
    expect(w.find('.version').text()).toBe('版本 v')
    expect(w.text()).toContain('检查更新')
  })
})

describe('tabs', () => {
  test.each([
    ['通用', '保存设置'],
    ['定时批处理', '启动监控'],
    ['关于', '拓序客 Tolvik'],
  ])('%s shows its content and underlines itself', async (tab, text) => {
    const { w } = await settings()
    await click(w, tab)
    expect(w.find('.tab.active').text()).toBe(tab)
    expect(w.find('.tab-content').text()).toContain(text)
  })
})

describe('general', () => {
  test('the edited choices are saved with the whole configuration; the message shows for 1500 ms', async () => {
    vi.useFakeTimers()
    const { fake, w } = await settings()
    const [theme, language] = w.findAll('.general .select-field')
    expect(await optionsOf(theme)).toEqual(['深色', '浅色'])
    expect(await optionsOf(language)).toEqual(['简体中文', 'English'])
    await choose(theme, 1)
    await choose(language, 1)
    expect([theme.text(), language.text()]).toEqual(['Light', 'English'])
    await click(w, 'Save settings')
    const expected = config()
    expected.general.theme = 'light'
    expected.general.language = 'en'
    expect(fake.argsOf('save_config')).toEqual([{ config: expected }])
    expect(w.find('.saved').text()).toBe('Settings saved')
    await vi.advanceTimersByTimeAsync(1499)
    expect(w.find('.saved').exists()).toBe(true)
    await vi.advanceTimersByTimeAsync(1)
    expect(w.find('.saved').exists()).toBe(false)
  })

  test('a failing save alerts its error', async () => {
    const { w } = await settings({ save_config: fail('IO错误: Permission denied (os error 13)') })
    await click(w, '保存设置')
    expect(dialogs.alerts()).toEqual(['保存失败: IO错误: Permission denied (os error 13)'])
  })

  test.each([
    [true, 'enable_autostart'],
    [false, 'disable_autostart'],
  ])('switching autostart to %s calls %s at once; the stored value changes only on save', async (on, cmd) => {
    const { fake, w } = await settings({ get_config: () => ({ ...config(), general: { ...config().general, auto_start: !on } }) })
    await w.find('.switch input').setValue(on)
    await flushPromises()
    expect(fake.argsOf(cmd)).toEqual([{}])
    expect(fake.names()).not.toContain('save_config')
    await click(w, '保存设置')
    expect((fake.argsOf('save_config')[0].config as AppConfig).general.auto_start).toBe(on)
  })

  test.each([
    [true, 'enable_autostart'],
    [false, 'disable_autostart'],
  ])('a failing switch to %s (%s) alerts its error and goes back', async (on, cmd) => {
    const { fake, w } = await settings({
      get_config: () => ({ ...config(), general: { ...config().general, auto_start: !on } }),
      [cmd]: fail('IO错误: No such file or directory (os error 2)'),
    })
    await w.find('.switch input').setValue(on)
    await flushPromises()
    expect(dialogs.alerts()).toEqual(['开机自启设置失败: IO错误: No such file or directory (os error 2)'])
    expect((w.find('.switch input').element as HTMLInputElement).checked).toBe(!on)
    await click(w, '保存设置')
    expect((fake.argsOf('save_config')[0].config as AppConfig).general.auto_start).toBe(!on)
  })

  test('the switch waits for its call: no second call while one is running', async () => {
    let answer: (v: null) => void = () => {}
    const { fake, w } = await settings({ enable_autostart: () => new Promise((r) => (answer = r)) })
    await w.find('.switch input').setValue(true)
    expect(w.find('.switch input').attributes('disabled')).toBeDefined()
    answer(null)
    await flushPromises()
    expect(w.find('.switch input').attributes('disabled')).toBeUndefined()
    expect(fake.argsOf('enable_autostart')).toHaveLength(1)
  })
})

describe('watchers', () => {
  test('choose a folder, start with the first recipe, list, stop', async () => {
    const { fake, w } = await settings()
    await click(w, '定时批处理')
    const recipeField = w.find('.scheduler .select-field')
    expect(await optionsOf(recipeField)).toEqual(['不应用配方', '相册', '归档'])
    expect(recipeField.text()).toBe('相册')
    await click(w, '选择')
    expect(fake.argsOf('plugin:dialog|open')).toEqual([{ directory: true, multiple: false, title: '选择监控目录' }])
    expect((w.find('.pick input').element as HTMLInputElement).value).toBe('/watch/in')
    await click(w, '启动监控')
    expect(fake.argsOf('start_watcher')).toEqual([{ directory: '/watch/in', recipeName: '相册' }])
    const row = w.find('.watcher')
    expect(row.find('.dir').text()).toBe('/watch/in')
    expect(row.find('.recipe').text()).toBe('相册')
    await click(w, '停止')
    expect(fake.argsOf('stop_watcher')).toEqual([{ id: 'w0' }])
    expect(w.find('.watcher').exists()).toBe(false)
  })

  test('the folder and recipe chosen, and the edited general settings, stay while other tabs are shown', async () => {
    const { w } = await settings()
    await choose(w.find('.general .select-field'), 1)
    await click(w, '定时批处理')
    await click(w, '选择')
    await choose(w.find('.scheduler .select-field'), 2)
    await click(w, '关于')
    await click(w, '定时批处理')
    expect((w.find('.pick input').element as HTMLInputElement).value).toBe('/watch/in')
    expect(w.find('.scheduler .select-field').text()).toBe('归档')
    await click(w, '通用')
    expect(w.find('.general .select-field').text()).toBe('浅色')
  })

  test('with no recipes only 不应用配方 is offered and the watcher starts with an empty name', async () => {
    const { fake, w } = await settings({ list_recipes: () => [] })
    await click(w, '定时批处理')
    expect(await optionsOf(w.find('.scheduler .select-field'))).toEqual(['不应用配方'])
    await click(w, '选择')
    await click(w, '启动监控')
    expect(fake.argsOf('start_watcher')).toEqual([{ directory: '/watch/in', recipeName: '' }])
    expect(w.find('.watcher .recipe').exists()).toBe(false)
  })

  test('start without a folder alerts and calls nothing; a cancelled choice keeps the field', async () => {
    const { fake, w } = await settings({ 'plugin:dialog|open': () => null })
    await click(w, '定时批处理')
    await click(w, '选择')
    await click(w, '启动监控')
    expect(dialogs.alerts()).toEqual(['请先选择监控目录'])
    expect(fake.names()).not.toContain('start_watcher')
  })

  test.each([
    ['start_watcher', '启动监控', '启动失败: 文件操作错误: no such folder'],
    ['stop_watcher', '停止', '停止失败: 文件操作错误: no such folder'],
  ])('a failing %s alerts', async (cmd, action, text) => {
    const { w } = await settings({
      list_watchers: () => [{ id: 'a', directory: '/d', recipe_name: '', active: true }],
      [cmd]: fail('文件操作错误: no such folder'),
    })
    await click(w, '定时批处理')
    await click(w, '选择')
    await click(w, action)
    expect(dialogs.alerts()).toEqual([text])
  })

  test('a failing reload goes to the console', async () => {
    const { w } = await settings({ list_watchers: fail('locked') })
    expect(dialogs.error).toHaveBeenCalledWith('Load watchers failed:', 'locked')
    expect(w.find('.watcher').exists()).toBe(false)
  })
})

describe('about', () => {
  test('product, version, links and the e-mail row', async () => {
    const { fake, w } = await settings()
    await click(w, '关于')
    expect(w.find('.mark img').attributes('src')).toBe('/icon.svg')
    expect(w.find('.product').text()).toBe('拓序客 Tolvik')
    expect(w.find('.tagline').text()).toBe('批量重命名 · 批量图片处理 · 批量文件操作')
    expect(w.find('.version').text()).toBe('版本 v1.1.2')
    const rows = w.findAll('.card-row')
    expect(rows[0].text()).toBe(`官网产品页${publisher.site_name} ↗`)
    expect(rows[1].text()).toContain(publisher.support_email)
    await rows[0].trigger('click')
    await rows[2].trigger('click')
    await flushPromises()
    expect(fake.argsOf('plugin:opener|open_url')).toEqual([{ url: publisher.product_page }, { url: publisher.support_page }])
  })

  test('a failing link goes to the console', async () => {
    const { w } = await settings({ 'plugin:opener|open_url': fail('blocked') })
    await click(w, '关于')
    await w.findAll('.card-row')[2].trigger('click')
    await flushPromises()
    expect(dialogs.error).toHaveBeenCalledWith('openUrl failed:', 'blocked')
  })

  test('copying the e-mail address reads 已复制 for 1600 ms', async () => {
    vi.useFakeTimers()
    const writeText = vi.fn(async () => {})
    vi.stubGlobal('isSecureContext', true)
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true })
    const { w } = await settings()
    await click(w, '关于')
    await click(w, '复制')
    expect(writeText).toHaveBeenCalledWith(publisher.support_email)
    expect(w.text()).toContain('已复制')
    await vi.advanceTimersByTimeAsync(1600)
    expect(w.text()).not.toContain('已复制')
    vi.unstubAllGlobals()
  })

  test('without the web clipboard the copy goes through a hidden text area', async () => {
    vi.stubGlobal('isSecureContext', false)
    const exec = vi.fn(() => true)
    document.execCommand = exec
    const { w } = await settings()
    await click(w, '关于')
    await click(w, '复制')
    expect(exec).toHaveBeenCalledWith('copy')
    expect(document.querySelector('textarea')).toBeNull()
    expect(w.text()).toContain('已复制')
    vi.unstubAllGlobals()
  })

  test('in portable mode the update block is the portable text', async () => {
    const { fake, w } = await settings({ is_portable_mode: () => true })
    await click(w, '关于')
    expect(w.find('.update').text()).toBe('绿色版不提供在线升级，下载新版本覆盖即可')
    expect(w.find('.update button').exists()).toBe(false)
    expect(fake.names()).not.toContain('plugin:updater|check')
  })

  test('the update block through its states', async () => {
    vi.useFakeTimers()
    let found: unknown = null
    let channel = 0
    let finishDownload!: () => void
    const { fake, w } = await settings({
      'plugin:updater|check': () => found,
      'plugin:updater|download': (_a, ch) => {
        channel = ch!
        return new Promise<number>((r) => (finishDownload = () => r(4)))
      },
      'plugin:updater|install': () => null,
      'plugin:process|restart': () => null,
    })
    await click(w, '关于')
    const block = () => w.find('.update')
    await click(w, '检查更新')
    expect(block().text()).toBe('已是最新版本 v1.1.2')
    await vi.advanceTimersByTimeAsync(4000)
    expect(block().text()).toBe('检查更新')

    found = { version: '1.2.0', currentVersion: '1.1.2', date: null, body: null, rid: 3 }
    await click(w, '检查更新')
    expect(block().text()).toBe('发现新版本 v1.2.0下载并安装')
    await click(w, '下载并安装')
    expect(fake.argsOf('plugin:updater|download')).toEqual([{ rid: 3 }])
    fake.send(channel, { event: 'Started', data: { contentLength: 200 } })
    fake.send(channel, { event: 'Progress', data: { chunkLength: 91 } })
    await flushPromises()
    expect(block().find('.status').text()).toBe('正在下载 46%')
    expect(block().find('.fill').attributes('style')).toContain('width: 46%')
    finishDownload()
    await flushPromises()
    expect(block().text()).toBe('正在安装，程序即将重启…')
    await vi.advanceTimersByTimeAsync(1500)
    expect(fake.argsOf('plugin:updater|install')).toEqual([{ rid: 3, package: 4 }])
    expect(fake.names().at(-1)).toBe('plugin:process|restart')
  })

  test('a failed check reads 检查失败 with the message and offers 重试', async () => {
    const { w } = await settings({ 'plugin:updater|check': fail('timeout') })
    await click(w, '关于')
    await click(w, '检查更新')
    expect(w.find('.update').text()).toBe('检查失败：timeout重试')
  })
})

describe('theme and language', () => {
  const root = document.documentElement
  const tabs = (w: VueWrapper) => w.findAll('.tab').map((b) => b.text())

  test('the stored ones show when the view loads', async () => {
    const { w } = await settings({ get_config: () => ({ ...config(), general: { theme: 'light', language: 'en', auto_start: false } }) })
    expect(root.dataset.theme).toBe('light')
    expect(root.lang).toBe('en-US')
    expect(tabs(w)).toEqual(['General', 'Folder watchers', 'About'])
  })

  test('a choice shows at once; unsaved, it lasts only while the view is open', async () => {
    const { w } = await settings()
    const [theme, language] = w.findAll('.general .select-field')
    await choose(theme, 1)
    await choose(language, 1)
    expect(root.dataset.theme).toBe('light')
    expect(tabs(w)).toEqual(['General', 'Folder watchers', 'About'])
    w.unmount()
    expect(root.dataset.theme).toBe('dark')
    expect(root.lang).toBe('zh-CN')
  })

  test('a saved choice stays when the view goes away', async () => {
    const { w } = await settings()
    await choose(w.find('.general .select-field'), 1)
    await click(w, '保存设置')
    w.unmount()
    expect(root.dataset.theme).toBe('light')
  })

  test('a failure of the core is shown in English on an English page; an unknown text as it is', async () => {
    const { w } = await settings({
      get_config: () => ({ ...config(), general: { theme: 'dark', language: 'en', auto_start: false } }),
      save_config: fail('IO错误: Permission denied (os error 13)'),
      enable_autostart: fail('something new'),
    })
    await click(w, 'Save settings')
    await w.find('.switch input').setValue(true)
    await flushPromises()
    expect(dialogs.alerts()).toEqual([
      'Could not save the settings: I/O error: Permission denied (os error 13)',
      'Could not change start at login: something new',
    ])
  })
})

describe('watcher runs', () => {
  const watcher = (id: string, directory: string, recipe_name: string): WatcherInfo => ({ id, directory, recipe_name, active: true })
  const run = (directory: string, recipe: string, path: string, result: string | null, error: string | null = null) =>
    recordRun({ directory, path, recipe, result, error }, Date.UTC(2026, 11, 16, 8, 5, 9))

  test('each watcher lists its own runs, newest first: the file, and its new name or its error', async () => {
    run('/in', '相册', '/in/a.jpg', '/in/2026_a.jpg')
    run('/in', '归档', '/in/a.jpg', null, '规则错误: 无效的正则表达式')
    run('/in', '相册', '/in/b.jpg', null, '配方不存在: 相册')
    const { w } = await settings({ list_watchers: () => [watcher('1', '/in', '相册'), watcher('2', '/in', '归档'), watcher('3', '/other', '')] })
    await click(w, '定时批处理')
    const rows = w.findAll('.watcher').map((row) => row.findAll('.run').map((r) => r.text()))
    const at = new Date(Date.UTC(2026, 11, 16, 8, 5, 9))
    const clock = [at.getHours(), at.getMinutes(), at.getSeconds()].map((n) => String(n).padStart(2, '0')).join(':')
    expect(rows).toEqual([
      [`${clock}b.jpg配方不存在: 相册`, `${clock}a.jpg→2026_a.jpg`],
      [`${clock}a.jpg规则错误: 无效的正则表达式`],
      [],
    ])
    expect(w.findAll('.watcher')[2].text()).toContain('尚未处理文件')
  })

  test(`runs arriving while the view is open show at once; only the last ${RUNS_KEPT} are kept`, async () => {
    const { w } = await settings({ list_watchers: () => [watcher('1', '/in', '')] })
    await click(w, '定时批处理')
    for (let i = 0; i < RUNS_KEPT + 5; i++) run('/in', '', `/in/${i}.txt`, `/in/${i}.txt`)
    await flushPromises()
    const names = w.findAll('.run .name:not(.new)').map((n) => n.text())
    expect(names).toHaveLength(RUNS_KEPT)
    expect(names[0]).toBe(`${RUNS_KEPT + 4}.txt`)
    expect(names.at(-1)).toBe('5.txt')
  })

  test('stopping a watcher forgets its runs; a new one on the folder starts empty', async () => {
    run('/watch/in', '相册', '/watch/in/a.jpg', '/watch/in/b.jpg')
    const { w } = await settings()
    await click(w, '定时批处理')
    await click(w, '选择')
    await click(w, '启动监控')
    expect(w.findAll('.run')).toHaveLength(1)
    await click(w, '停止')
    await click(w, '启动监控')
    expect(w.findAll('.run')).toHaveLength(0)
  })
})
