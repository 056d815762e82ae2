// The core replies in Chinese (its texts are part of its interface). For an English page each
// known form is rewritten by the tables below: a form's slots are {p} (a path, name or value,
// kept; the longest that fits, or the shortest when a {t} follows, since the core's texts nest
// and hold ": " more often than paths do), {n} (a number, kept), {s} (the system's own text, kept) and {t}
// (a text of the core, rewritten in turn), so a kind's prefix and the cause behind it are both
// translated. Lists joined by "; " and "name: reason" lines are rewritten part by part. Any
// text the tables do not know is shown as the core gave it.

/** Whole texts. */
const PHRASES: Record<string, string> = {
  // rename rules and the rename preview
  正则未匹配: 'the regular expression does not match',
  正则捕获组未匹配: 'a group of the regular expression did not match',
  '编号位数超过上限 65535': 'the number of digits is above the limit of 65535',
  插入位置位于多字节字符内部: 'the insert position is inside a multi-byte character',
  文件名包含非法字符: 'the name holds characters a file name cannot have',
  目标名包含非法字符: 'the new name holds characters a file name cannot have',
  '路径超长（>260字符）': 'path too long (over 260 characters)',
  目标路径超长: 'the new path is too long',
  未找到该操作记录: 'no such operation in the undo history',
  // a file a cancelled batch did not start
  已取消: 'cancelled',
  // images
  不支持的像素格式: 'unsupported pixel layout',
  '不支持的图片格式 (没有扩展名)': 'unsupported image format (no extension)',
  像素数据大小不符: 'the pixel data has the wrong size',
  内存不足: 'out of memory',
  图片尺寸为零: 'the image has no pixels',
  编码结果为空: 'the encoder produced nothing',
  图片库无法启动: 'the image library could not start',
  文字渲染结果大小不符: 'the rendered text has the wrong size',
  未知错误: 'unknown error',
  文件不存在: 'the file does not exist',
  输出文件已被修改: 'the output file has been changed since',
  原位置已有其他文件: 'another file is in the original place',
  // file operations
  不支持的校验算法: 'unsupported checksum algorithm',
  已不是批处理移动的那个文件: 'it is no longer the file the batch moved',
  文件是只读的: 'the file is read-only',
  文件过大: 'the file is too large',
  此系统不能修改创建日期: 'this system cannot change the creation date',
  此系统没有隐藏属性: 'this system has no hidden attribute',
  // autostart
  无法获取可执行文件路径: "the program's path cannot be found",
  无法确定自启动文件夹: 'the folder of programs started at login cannot be found',
  // updates
  安全连接失败: 'the secure connection failed',
  安装包不属于这个更新: 'the package does not belong to this update',
  安装包签名校验失败: "the package's signature does not verify",
  安装包签名格式错误: "the package's signature is malformed",
  安装包签名的可信注释校验失败: "the trusted comment of the package's signature does not verify",
  '安装包签名须为预哈希签名 (minisign -S 不加 -l)': "the package's signature must be prehashed (minisign -S without -l)",
  更新包版本与清单不符: "the package's version differs from the manifest's",
  无法解析服务器地址: "the server's address cannot be resolved",
  '无法计算安装包的 BLAKE2b 摘要': "the package's BLAKE2b digest cannot be computed",
  无法连接服务器: 'cannot connect to the server',
  更新公钥无效: 'the update public key is invalid',
  更新服务未配置: 'the update service is not configured',
  '更新清单不是有效的 UTF-8 文本': 'the update manifest is not valid UTF-8 text',
  服务器长时间无响应: 'the server stopped answering',
  '没有这个安装包，请重新下载': 'no such package: download it again',
  '没有这个更新的安装包，请先下载': 'this update has no package yet: download it first',
  '没有这个更新，请重新检查更新': 'no such update: check for updates again',
  '绿色版不提供在线升级，请下载新版本覆盖': 'the portable edition does not update itself: download the new version and replace this one',
  网络错误: 'network error',
  下载过慢: 'the download is too slow',
  '连接中断，数据不完整': 'the connection broke off; the data is incomplete',
  重定向次数过多: 'too many redirects',
  // kinds of file that are not regular files
  命名管道: 'named pipe',
  块设备: 'block device',
  字符设备: 'character device',
  套接字: 'socket',
  未知类型: 'unknown kind',
}

/** Forms with slots, [Chinese, English]; the first that matches the whole text is used. */
const FORMS: [string, string][] = [
  // the kinds of error, each a prefix before its detail
  ['配置错误: {t}', 'Configuration error: {t}'],
  ['规则错误: {t}', 'Rule error: {t}'],
  ['图片处理错误: {t}', 'Image processing error: {t}'],
  ['文件操作错误: {t}', 'File operation error: {t}'],
  ['IO错误: {t}', 'I/O error: {t}'],
  ['数据库错误: {t}', 'Database error: {t}'],
  // rename batches
  ['{t}; 未能还原: {p}', '{t}; could not be put back: {p}'],
  ['临时重命名失败 {p}: {s}', 'temporary rename of {p} failed: {s}'],
  ['最终重命名失败 {p}: {s}', 'final rename of {p} failed: {s}'],
  ['发现 {n} 个命名冲突，请先在预览中解决', 'found {n} name conflicts: resolve them in the preview first'],
  ['发现 {n} 个错误: {t}', 'found {n} errors: {t}'],
  ['新文件名超过长度上限 {n} 字节', 'the new name is longer than the limit of {n} bytes'],
  // undo: a file left as it is, and where its original waits
  ['{t}, 原图保留在回收站 {p}', '{t}, the original image is kept in the recycle bin at {p}'],
  ['{t}, 未删除', '{t}, not deleted'],
  // the undo history's descriptions
  ['重命名 {n} 个文件', 'renamed {n} files'],
  ['图片处理 {n} 个文件', 'processed {n} images'],
  ['文件移动 {n} 个文件', 'moved {n} files'],
  // images
  ['解码失败 {p}: {t}', 'cannot decode {p}: {t}'],
  ['处理失败 {p}: {t}', 'processing {p} failed: {t}'],
  ['保存失败: 目标文件已存在 {p}', 'cannot save: the target file exists: {p}'],
  ['保存失败: 不支持的输出格式 {p}', 'cannot save: unsupported output format {p}'],
  ['保存失败: {t}', 'cannot save: {t}'],
  ['不支持的图片格式 {p}', 'unsupported image format {p}'],
  ['内存不足 {p}: {n} × {n} 的图片超过 {n} 字节的像素上限', 'out of memory for {p}: a {n} × {n} image is above the pixel limit of {n} bytes'],
  ['内存不足 {p}: 处理需要约 {n} 字节, 超过批处理 {n} 字节的内存预算', "out of memory for {p}: it needs about {n} bytes, above the batch's budget of {n} bytes"],
  ['图片过大: {n} × {n} 像素, {n} 个通道, 解码后超过 {n} 字节', 'image too large: {n} × {n} pixels, {n} channels, over {n} bytes decoded'],
  ['水印图片加载失败: {t}', 'cannot load the watermark image: {t}'],
  ['无法保留原图: {t}', 'cannot keep the original image: {t}'],
  ['无法把输出移到回收站: {t}', 'cannot move the output to the recycle bin: {t}'],
  ['回收站中已找不到原图 {t}', 'the original image is no longer in the recycle bin: {t}'],
  ['回收站文件夹不可用 {t}', 'the recycle bin folder is not available: {t}'],
  // files
  ['不是普通文件 ({t})', 'not a regular file ({t})'],
  ['临时文件大小不符: 写入 {n} 字节, 文件有 {n} 字节', 'the temporary file has the wrong size: {n} bytes written, the file has {n}'],
  ['文件名无效: {p}', 'invalid file name: {p}'],
  ['读取失败 {p}: {s}', 'cannot read {p}: {s}'],
  ['找不到批处理移动的文件 {t}', 'cannot find the file the batch moved: {t}'],
  ['日期格式无效: {p}', 'invalid date: {p}'],
  // folder watchers
  ['无法监视目录 {p}: {s}', 'cannot watch the folder {p}: {s}'],
  ['监控目录不可用: {p}', 'the watched folder is not available: {p}'],
  ['配方不存在: {p}', 'no such recipe: {p}'],
  // autostart
  ['写入自启动项失败: {t}', 'cannot write the start-at-login entry: {t}'],
  ['删除自启动项失败: {t}', 'cannot remove the start-at-login entry: {t}'],
  ['写入注册表失败: {s}', 'cannot write to the registry: {s}'],
  ['删除注册表失败: {s}', 'cannot delete from the registry: {s}'],
  ['启动 reg 命令失败: {s}', 'cannot run the reg command: {s}'],
  // updates
  ['获取更新清单失败 {p}: {t}', 'cannot fetch the update manifest {p}: {t}'],
  ['下载更新失败 {p}: {t}', 'cannot download the update {p}: {t}'],
  ['下载更新失败: {t}', 'cannot download the update: {t}'],
  ['安装更新失败: 无法确定程序文件的位置', "cannot install the update: the program file's place is unknown"],
  ['安装更新失败 {p}: {t}', 'cannot install the update {p}: {t}'],
  ['服务器返回 HTTP {n}，但没有给出新地址', 'the server answered HTTP {n} without a new address'],
  ['服务器返回 HTTP {n}', 'the server answered HTTP {n}'],
  ['服务器重定向到非 HTTPS 地址: {p}', 'the server redirected to an address that is not HTTPS: {p}'],
  ['服务器长时间无响应 ({n} 秒内没有收到数据)', 'the server stopped answering (no data for {n} s)'],
  ['只接受 HTTPS 地址: {p}', 'only HTTPS addresses are accepted: {p}'],
  ['地址无效: {p}', 'invalid address: {p}'],
  ['数据超过 {n} 字节的上限', 'the data is over the limit of {n} bytes'],
  ['安装包超过服务器声明的长度 ({n} 字节)', 'the package is longer than the server said ({n} bytes)'],
  ['安装包签名所用的密钥 {p} 与更新公钥 {p} 不符', "the package was signed with the key {p}, not the update's key {p}"],
  ['当前版本号无效: {p}', 'the current version is invalid: {p}'],
  ['更新清单的版本号无效: {p}', "the update manifest's version is invalid: {p}"],
  ['更新清单中没有适用于 {p} 的安装包', 'the update manifest has no package for {p}'],
  ['更新清单格式错误: {p}', 'the update manifest is malformed: {p}'],
  ['无法写入更新文件: {s}', 'cannot write the update file: {s}'],
  ['无法读取更新文件: {s}', 'cannot read the update file: {s}'],
  ['无法在程序目录中创建更新文件: {s}', "cannot create the update file in the program's folder: {s}"],
  ['网络错误 (无法加载 {p})', 'network error (cannot load {p})'],
  ['网络错误 ({p})', 'network error ({p})'],
  ['网络错误: {t}', 'network error: {t}'],
]

type Slot = 'p' | 'n' | 's' | 't'
interface Form {
  re: RegExp
  slots: Slot[]
  english: string
}

const SLOT_PATTERN: Record<Slot, string> = { p: '([\\s\\S]+)', n: '(\\d+(?:\\.\\d+)?)', s: '([\\s\\S]*?)', t: '([\\s\\S]*?)' }
const escape = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')

const COMPILED: Form[] = FORMS.map(([zh, english]) => {
  const slots: Slot[] = []
  const parts = zh.split(/(\{[pnst]\})/)
  const source = parts
    .map((part, i) => {
      const slot = /^\{([pnst])\}$/.exec(part)?.[1] as Slot | undefined
      if (!slot) return escape(part)
      slots.push(slot)
      return slot === 'p' && parts.slice(i + 1).includes('{t}') ? '([\\s\\S]+?)' : SLOT_PATTERN[slot]
    })
    .join('')
  return { re: new RegExp('^' + source + '$'), slots, english }
})

function fill(form: Form, m: RegExpExecArray): string {
  let i = 0
  return form.english.replace(/\{[pnst]\}/g, () => {
    const value = m[i + 1]
    return form.slots[i++] === 't' ? englishCoreText(value) : value
  })
}

/** The English form of a text the core replied with, or the text itself when it is unknown. */
export function englishCoreText(text: string): string {
  const phrase = PHRASES[text]
  if (phrase !== undefined) return phrase
  for (const form of COMPILED) {
    const m = form.re.exec(text)
    if (m) return fill(form, m)
  }
  // A list of findings, or a "name: reason" line: each known part rewritten.
  const parts = text.split('; ')
  if (parts.length > 1) return parts.map(englishCoreText).join('; ')
  const colon = text.lastIndexOf(': ')
  if (colon > 0) {
    const reason = text.slice(colon + 2)
    const english = englishCoreText(reason)
    if (english !== reason) return text.slice(0, colon + 2) + english
  }
  return text
}
