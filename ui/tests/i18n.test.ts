// The page's languages: which table a stored value picks, and the core's texts in English.
import { afterEach, expect, test } from 'vitest'
import { coreText, localeOf, setLanguage, t } from '../src/i18n'
import enUS from '../src/i18n/en-US'
import zhCN from '../src/i18n/zh-CN'

afterEach(() => setLanguage('zh-CN'))

test.each([
  ['zh-CN', 'zh-CN'],
  ['en', 'en-US'],
  ['en-US', 'en-US'],
  ['EN-gb', 'en-US'],
  ['english', 'zh-CN'],
  ['fr', 'zh-CN'],
  ['', 'zh-CN'],
  [null, 'zh-CN'],
])('the stored language %j shows the %s table', (stored, locale) => {
  expect(localeOf(stored)).toBe(locale)
})

// Every text of either table, by its key.
function leaves(table: object, prefix = ''): [string, string][] {
  return Object.entries(table).flatMap(([k, v]) =>
    typeof v === 'string' ? [[prefix + k, v] as [string, string]] : leaves(v, prefix + k + '.'),
  )
}

test('both tables have the same keys, and every English text is written', () => {
  const en = leaves(enUS)
  expect(en.map(([k]) => k)).toEqual(leaves(zhCN).map(([k]) => k))
  expect(en.filter(([, v]) => v.trim() === '' || /[\u4e00-\u9fff]/.test(v) && !/简体中文/.test(v))).toEqual([])
})

test('every text of both tables compiles and fills its values', () => {
  for (const locale of ['zh-CN', 'en-US']) {
    setLanguage(locale)
    for (const [key] of leaves(zhCN)) {
      const text = t(key, { error: 'E', version: '1.1.2', percent: 5, n: 3, name: 'N', path: '/p', count: 2 })
      expect(text, key).not.toMatch(/\{[a-z]\w*\}/i)
    }
  }
  // a text that holds braces itself comes out as written
  setLanguage('zh-CN')
  expect(t('chain.fields.patternHint')).toBe('如 (\\d{4})')
})

test('the Chinese page shows the core texts as they are', () => {
  expect(coreText('文件操作错误: 临时重命名失败 /a/b.txt: No such file or directory')).toBe(
    '文件操作错误: 临时重命名失败 /a/b.txt: No such file or directory',
  )
})

test.each([
  ['文件操作错误: 临时重命名失败 /a/x: y.txt: No such file or directory (os error 2)',
    'File operation error: temporary rename of /a/x: y.txt failed: No such file or directory (os error 2)'],
  ['规则错误: 发现 2 个错误: a.txt: 正则未匹配; b?.txt: 目标名包含非法字符',
    'Rule error: found 2 errors: a.txt: the regular expression does not match; b?.txt: the new name holds characters a file name cannot have'],
  ['未找到该操作记录', 'No such operation in the undo history'],
  ['图片处理错误: 解码失败 /p/a.jpg: 不支持的图片格式 txt', 'Image processing error: cannot decode /p/a.jpg: unsupported image format txt'],
  ['IO错误: 不是普通文件 (命名管道)', 'I/O error: not a regular file (named pipe)'],
  ['文件操作错误: 最终重命名失败 /a/b: Permission denied (os error 13); 未能还原: /a/c; /a/d',
    'File operation error: final rename of /a/b failed: Permission denied (os error 13); could not be put back: /a/c; /a/d'],
  ['规则错误: 发现 3 个命名冲突，请先在预览中解决', 'Rule error: found 3 name conflicts: resolve them in the preview first'],
  ['配方不存在: 照片整理', 'No such recipe: 照片整理'],
  ['No such file or directory (os error 2); 此系统不能修改创建日期; 此系统没有隐藏属性',
    'No such file or directory (os error 2); this system cannot change the creation date; this system has no hidden attribute'],
  ['下载更新失败 https://x/y.tar.gz: 网络错误: 下载过慢', 'Cannot download the update https://x/y.tar.gz: network error: the download is too slow'],
  ['invalid args `files` for command `preview_rename`: expected a list', 'invalid args `files` for command `preview_rename`: expected a list'],
  ['输出文件已被修改, 原图保留在回收站 /home/u/.local/share/Trash/files/a.jpg',
    'The output file has been changed since, the original image is kept in the recycle bin at /home/u/.local/share/Trash/files/a.jpg'],
  ['无法把输出移到回收站: IO错误: Permission denied (os error 13), 原图保留在回收站 /t/a.jpg',
    'Cannot move the output to the recycle bin: I/O error: Permission denied (os error 13), the original image is kept in the recycle bin at /t/a.jpg'],
  ['文件是只读的, 未删除', 'The file is read-only, not deleted'],
  ['已取消', 'Cancelled'],
  ['某个新的错误', '某个新的错误'],
])('in English, %s', (core, english) => {
  setLanguage('en')
  expect(coreText(core)).toBe(english)
})
