// The page's main roads in chromium on real files: every command goes to tolvik-invoke.
import assert from 'node:assert/strict'
import fs from 'node:fs'
import path from 'node:path'
import { after, before, test } from 'node:test'
import { execFileSync } from 'node:child_process'
import { minisignKey, serveFeed } from './feed.mjs'
import { listDir, png, writeFiles } from './fixtures.mjs'
import { launchChromium, serveDist, Session, tempDir } from './harness.mjs'

let browser
let server
before(async () => {
  browser = await launchChromium()
  server = await serveDist()
})
after(async () => {
  await browser?.close()
  await server?.close()
})

async function until(ok, ms = 5000) {
  for (const end = Date.now() + ms; !ok() && Date.now() < end; ) await new Promise((r) => setTimeout(r, 20))
}

async function session(t, options) {
  const s = await Session.open(browser, server, options)
  t.after(async () => {
    assert.deepEqual(s.pageErrors, [])
    await s.close()
  })
  return s
}

const nav = (s, text) => s.page.locator('.nav', { hasText: text })
const button = (s, name) => s.page.getByRole('button', { name, exact: true })
async function addItem(s, section, add, fill = {}) {
  await button(s, section).click()
  await button(s, add).click()
  for (const [placeholder, value] of Object.entries(fill)) await s.page.getByPlaceholder(placeholder).fill(value)
  await button(s, '完成').click()
}
const rowNames = (s, sel) => s.page.locator(sel).allInnerTexts()

test('a folder is added, its rename previewed, executed on disk and undone', async (t) => {
  const s = await session(t)
  const dir = path.join(s.root, 'photos')
  writeFiles(dir, { 'b.txt': 'b', 'a.txt': 'a' })
  s.dialogAnswers.push(dir)
  await button(s, '添加文件夹').click()
  await s.page.locator('.file-row').nth(1).waitFor()
  assert.deepEqual((await rowNames(s, '.file-row .name')).sort(), ['a.txt', 'b.txt'])
  assert.deepEqual(s.dialogCalls[0].args, { title: '添加文件夹', directory: true, multiple: false })

  await addItem(s, '重命名规则', '+ 插入', { 要插入的文本: 'new_' })
  await button(s, '预览').click()
  await s.page.locator('.rename-row').nth(1).waitFor()
  assert.deepEqual((await rowNames(s, '.rename-row .new')).sort(), ['new_a.txt', 'new_b.txt'])
  assert.match(await s.page.locator('.summary').innerText(), /^2 项/)
  assert.deepEqual(listDir(dir), ['a.txt', 'b.txt'], 'the preview touches nothing')
  await s.screenshot('main-rename')

  assert.equal(await s.alertOf(() => button(s, '执行').click()), '执行成功！可点击撤销恢复')
  assert.deepEqual(listDir(dir), ['new_a.txt', 'new_b.txt'])
  assert.equal(await s.alertOf(() => button(s, '撤销').click()), '撤销成功')
  assert.deepEqual(listDir(dir), ['a.txt', 'b.txt'])
  assert.equal(await s.alertOf(() => button(s, '撤销').click()), '没有可撤销的操作')
})

test('a conflicting preview blocks the batch, and nothing moves', async (t) => {
  const s = await session(t)
  const paths = writeFiles(path.join(s.root, 'x'), { 'one.txt': '1', 'two.txt': '2' })
  await s.drop(paths)
  await addItem(s, '重命名规则', '+ 替换', { 查找文本或正则: 'one', 替换文本: 'two' })
  await button(s, '预览').click()
  await s.page.locator('.summary .tag').first().waitFor()
  assert.match(await s.page.locator('.summary').innerText(), /1 冲突/)
  assert.equal(await s.alertOf(() => button(s, '执行').click()), '存在冲突或错误，请先在预览中解决')
  assert.deepEqual(listDir(path.join(s.root, 'x')), ['one.txt', 'two.txt'])
})

test('an image batch writes its outputs and lists their sizes', async (t) => {
  const s = await session(t)
  const dir = path.join(s.root, 'img')
  const paths = writeFiles(dir, { 'a.png': png(), 'b.png': png(16, 8) })
  s.dialogAnswers.push(paths)
  await button(s, '添加文件').click()
  assert.deepEqual(s.dialogCalls[0].args, { title: '添加文件', multiple: true, directory: false })
  await addItem(s, '图片处理', '+ 转格式')
  await button(s, '预览').click()
  await s.page.locator('.image-row').nth(1).waitFor()
  assert.match(await s.page.locator('.image-row .detail').first().innerText(), /^\d+ B$/)
  assert.deepEqual(listDir(dir), ['a.png', 'b.png'])
  assert.equal(await s.alertOf(() => button(s, '执行').click()), '图片处理完成！')
  assert.deepEqual(listDir(dir), ['a.jpeg', 'a.png', 'b.jpeg', 'b.png'])
  assert.match(await s.page.locator('.image-row .detail').first().innerText(), /^\d+ B → \d+ B$/)
  await s.screenshot('main-image')
})

test('the file section preview touches nothing; execute sorts the files', async (t) => {
  const s = await session(t)
  const dir = path.join(s.root, 'in')
  const out = path.join(s.root, 'sorted')
  const paths = writeFiles(dir, { 'notes.txt': 'n', 'pic.png': png() })
  await s.drop(paths)
  await addItem(s, '文件操作', '+ 校验和')
  await addItem(s, '文件操作', '+ 分类移动', { '如 D:\\归档': out })

  const before = s.commands.length
  await button(s, '预览').click()
  await s.page.locator('.notice').waitFor()
  assert.equal(await s.page.locator('.notice').innerText(), '文件操作不提供预览，点击“执行”后运行')
  assert.deepEqual(await rowNames(s, '.preview-panel .file-row .name'), ['notes.txt', 'pic.png'])
  assert.equal(s.commands.length, before, 'no command ran')
  assert.deepEqual(listDir(dir), ['notes.txt', 'pic.png'])
  assert.equal(fs.existsSync(out), false)
  assert.deepEqual(await s.core.call('list_undo'), [])
  await s.screenshot('main-file-preview')

  assert.equal(await s.alertOf(() => button(s, '执行').click()), '文件操作完成！')
  assert.deepEqual(listDir(dir), [])
  assert.deepEqual(listDir(path.join(out, 'documents')), ['notes.txt'])
  assert.deepEqual(listDir(path.join(out, 'images')), ['pic.png'])
  await s.page.locator('.preview-panel .checksum').first().waitFor()
  assert.equal((await s.page.locator('.preview-panel .checksum').first().innerText()).length, 27)
  await s.screenshot('main-file')
  assert.equal(await s.alertOf(() => button(s, '撤销').click()), '撤销成功')
  assert.deepEqual(listDir(dir), ['notes.txt', 'pic.png'])
})

test('recipes are saved, exported to a file, deleted and imported again', async (t) => {
  const s = await session(t)
  await addItem(s, '重命名规则', '+ 替换', { 查找文本或正则: 'IMG', 替换文本: 'photo' })
  await addItem(s, '图片处理', '+ 旋转')
  await button(s, '配方').click()
  s.prompts.push('相册整理')
  assert.equal(await s.alertOf(() => button(s, '保存当前为配方').click()), '配方「相册整理」已保存')
  await s.page.locator('.recipe-row').waitFor()
  const today = new Date().toISOString().slice(0, 10)
  assert.equal(await s.page.locator('.recipe-date').innerText(), today)
  const stored = JSON.parse(fs.readFileSync(path.join(s.core.dataDir, 'recipes.json'), 'utf8'))
  assert.equal(stored[0].name, '相册整理')
  assert.deepEqual(stored[0].rules[0], {
    enabled: true,
    params: { find: 'IMG', ignore_case: false, replace: 'photo', use_regex: false },
    type: 'replace',
  })
  await s.screenshot('main-recipes')

  const file = path.join(s.root, 'export.json')
  s.dialogAnswers.push(file)
  assert.equal(await s.alertOf(() => button(s, '导出').click()), '配方已导出到: ' + file)
  assert.equal(s.dialogCalls.at(-1).args.defaultPath, '相册整理.json')
  assert.equal(JSON.parse(fs.readFileSync(file, 'utf8')).name, '相册整理')

  await button(s, '删除').click()
  await s.page.getByText('暂无配方').waitFor()
  s.dialogAnswers.push(file)
  assert.equal(await s.alertOf(() => button(s, '导入配方').click()), '配方「相册整理」已导入')
  await s.page.locator('.recipe-row').waitFor()
  assert.deepEqual(
    JSON.parse(fs.readFileSync(path.join(s.core.dataDir, 'recipes.json'), 'utf8')).map((r) => r.id),
    [stored[0].id],
  )

  // a visit to the settings keeps the view as it was, the recipe bar open; loading fills the editors
  await nav(s, '设置').click()
  await nav(s, '主界面').click()
  await button(s, '加载').click()
  await button(s, '重命名规则').click()
  assert.match(await s.page.locator('.item .params').innerText(), /"find":"IMG"/)
})

test('settings are saved to config.json; each tab shows', async (t) => {
  const s = await session(t)
  await nav(s, '设置').click()
  await s.page.getByText('主题').waitFor()
  await s.screenshot('settings-general')
  await s.page.locator('.general .select-button').first().click()
  await s.page.getByRole('option', { name: '浅色' }).click()
  await button(s, '保存设置').click()
  await s.page.getByText('设置已保存').waitFor()
  const saved = JSON.parse(fs.readFileSync(path.join(s.core.dataDir, 'config.json'), 'utf8'))
  assert.equal(saved.general.theme, 'light')
  assert.equal(saved.image.quality, 85)

  await button(s, '关于').click()
  await s.page.getByText('版本 v1.1.2').waitFor()
  await s.screenshot('settings-about')
  await s.page.getByText('官网产品页').click()
  // the opener call arrives after the click has returned
  await until(() => s.links.length === 1)
  assert.equal(s.links.length, 1)
  // the core runs portable here, so the about page offers no online update
  await s.page.getByText('绿色版不提供在线升级，下载新版本覆盖即可').waitFor()
})

test('a watcher is started on a folder and stopped', async (t) => {
  const s = await session(t)
  const dir = path.join(s.root, 'inbox')
  fs.mkdirSync(dir)
  await nav(s, '设置').click()
  await button(s, '定时批处理').click()
  s.dialogAnswers.push(dir)
  await button(s, '选择').click()
  await button(s, '启动监控').click()
  await s.page.locator('.watcher').waitFor()
  assert.equal(await s.page.locator('.watcher .dir').innerText(), dir)
  const [watcher] = await s.core.call('list_watchers')
  assert.equal(watcher.directory, dir)

  fs.writeFileSync(path.join(dir, 'new.txt'), 'x')
  const end = Date.now() + 5000
  while (!s.core.events.some((e) => e.name === 'scheduler-file-created') && Date.now() < end)
    await new Promise((r) => setTimeout(r, 50))
  assert.equal(s.core.events.find((e) => e.name === 'scheduler-file-created')?.payload.path, path.join(dir, 'new.txt'))
  await s.screenshot('settings-scheduler')

  await button(s, '停止').click()
  await s.page.locator('.watcher').waitFor({ state: 'detached' })
  assert.deepEqual(await s.core.call('list_watchers'), [])
})

test('the about page finds an update on a signed local feed, shows its percentage and installs it', async (t) => {
  // The service installs over a copy of a program of the test's own, never a real executable.
  const root = tempDir()
  const app = path.join(root, 'app')
  fs.mkdirSync(app)
  const program = path.join(app, 'tolvik')
  fs.writeFileSync(program, '#!/bin/sh\necho 1.1.2\n', { mode: 0o755 })
  const pkg = Buffer.from('#!/bin/sh\necho 1.2.0\n#' + 'x'.repeat(64 * 1024) + '\n')
  const key = minisignKey()
  const feed = await serveFeed({ version: '1.2.0', pkg, key })
  t.after(() => feed.close())
  const s = await session(t, { root, update: { feed: feed.url, pubkey: key.pubkey, program } })

  await nav(s, '设置').click()
  await button(s, '关于').click()
  await button(s, '检查更新').click()
  await s.page.getByText('发现新版本 v1.2.0').waitFor()
  await button(s, '下载并安装').click()
  // The feed holds the second half back: the bar stands at half way, the program untouched.
  await s.page.getByText('正在下载 50%').waitFor()
  assert.equal(await s.page.locator('.update .fill').evaluate((e) => e.style.width), '50%')
  await s.screenshot('settings-about-downloading')
  assert.equal(execFileSync(program, { encoding: 'utf8' }), '1.1.2\n')

  feed.release()
  await s.page.getByText('正在安装，程序即将重启…').waitFor()
  await until(() => s.restarts === 1)
  assert.equal(s.restarts, 1)
  assert.deepEqual(fs.readFileSync(program), pkg)
  assert.equal(fs.statSync(program).mode & 0o777, 0o755)
  assert.equal(execFileSync(program, { encoding: 'utf8' }), '1.2.0\n')

  const messages = s.channelMessages
  assert.deepEqual(messages[0], { event: 'Started', data: { contentLength: pkg.length } })
  assert.deepEqual(messages.at(-1), { event: 'Finished' })
  const received = messages.filter((m) => m.event === 'Progress').reduce((n, m) => n + m.data.chunkLength, 0)
  assert.equal(received, pkg.length)
  // The downloaded package is held until the service ends (the restart), then deleted.
  await s.updater.stop()
  assert.deepEqual(fs.readdirSync(app), ['tolvik'])
})
