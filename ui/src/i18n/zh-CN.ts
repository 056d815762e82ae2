// The page's Chinese texts, the program's first language. Every other table has the same keys.
// Texts holding "{", "}", "@", "$" or "|" literally are written as {'…'} (the message syntax).
const zhCN = {
  app: {
    brand: '拓序客',
    nav: { main: '主界面', settings: '设置' },
  },
  settings: {
    title: '设置',
    tabs: { general: '通用', scheduler: '定时批处理', about: '关于' },
    general: {
      theme: '主题',
      themes: { dark: '深色', light: '浅色' },
      language: '语言',
      languages: { zh: '简体中文', en: 'English' },
      autostart: '开机自启',
      save: '保存设置',
      saved: '设置已保存',
      saveFailed: '保存失败: {error}',
      autostartFailed: '开机自启设置失败: {error}',
    },
    scheduler: {
      directory: '监控目录',
      directoryPlaceholder: '选择要监控的目录...',
      choose: '选择',
      recipe: '应用配方',
      noRecipe: '不应用配方',
      start: '启动监控',
      stop: '停止',
      noDirectory: '请先选择监控目录',
      startFailed: '启动失败: {error}',
      stopFailed: '停止失败: {error}',
      dialogTitle: '选择监控目录',
      noRuns: '尚未处理文件',
    },
    about: {
      product: '拓序客 Tolvik',
      tagline: '批量重命名 · 批量图片处理 · 批量文件操作',
      version: '版本 v{version}',
      productPage: '官网产品页',
      email: '联系邮箱',
      copy: '复制',
      copied: '已复制',
      support: '反馈与支持',
    },
    update: {
      portable: '绿色版不提供在线升级，下载新版本覆盖即可',
      check: '检查更新',
      checking: '正在检查更新…',
      upToDate: '已是最新版本 v{version}',
      available: '发现新版本 v{version}',
      install: '下载并安装',
      downloading: '正在下载 {percent}%',
      installing: '正在安装，程序即将重启…',
      failed: '检查失败',
      failedWith: '检查失败：{error}',
      retry: '重试',
    },
  },
}

export default zhCN
export type Messages = typeof zhCN
