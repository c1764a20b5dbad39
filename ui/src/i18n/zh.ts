// The interface's texts in simplified Chinese: the source catalogue, a chunk
// of its own that the page loads when Chinese is its language. Every other
// language is typed after it (Texts), so a key missing there is a type error.
// A leaf is a text or a function of typed parameters that returns one.

export const zh = {
  /** The language's own tag, for Intl and the page's lang attribute. */
  locale: 'zh-CN',
  appName: 'VELMAR 工具箱',

  common: {
    close: '关闭',
    cancel: '取消',
    refresh: '刷新',
    noData: '暂无数据',
    /** A list of names inside a sentence, e.g. the files a write changed. */
    list: (items: string[]) => items.join('、'),
    /** A message followed by what it is about. */
    withDetail: (message: string, detail: string) => `${message}：${detail}`,
    /** Two sentences of the native side, the second adding to the first. */
    sentences: (first: string, second: string) => `${first}。${second}`,
  },

  native: {
    /** Outside the application's window there is no native side to call. */
    noBridge: '无法连接 VELMAR 工具箱本机服务',
    unexpectedAnswer: (name: string) => `本机服务的回答无法识别：${name}`,
    /**
     * How the native side's question before an undo removes the file the
     * write made begins and ends (the file's path between).
     */
    removalQuestionStart: '撤销将移除本次新建的配置文件 ',
    removalQuestionEnd: '（移除前会先备份）。确定撤销？',
    /** configure_tool's refusal of a file changed since the preview the user approved. */
    previewOutdated: '配置文件在预览后已被修改，请查看新的更改',
    /** How set_app_settings' refusal begins; the member it refuses follows. */
    invalidSettings: '设置无效：',
  },

  loading: {
    session: '正在读取安全会话',
  },

  recover: {
    heading: '暂时无法恢复登录',
    retry: '重试',
    signInAgain: '重新登录',
  },

  signIn: {
    toggleTheme: '切换主题',
    heading: '登录 VELMAR 工具箱',
    line: '账户、密钥与 AI 工具统一管理',
    waiting: '等待浏览器授权',
    browserLogin: '浏览器快捷登录',
    tokenNote: 'Token 仅保存到系统凭据库',
    notCompleted: '浏览器登录未完成',
    noProfile: '登录已完成，但无法读取账户资料',
    expired: '登录已过期，请重新登录',
    linkHint: '浏览器没有打开登录页？可重新打开，或复制链接到浏览器中打开。',
    linkLabel: '登录链接',
    copyLink: '复制登录链接',
    reopen: '重新打开浏览器',
    linkCopied: '已复制登录链接',
    copyFailed: '无法复制，请选中链接后手动复制',
  },

  sidebar: {
    /** The accessible name of the pages' navigation. */
    navigation: '主导航',
    appSub: 'AI 工作台',
    overview: '概览',
    keys: 'API 密钥',
    settings: '设置',
  },

  account: {
    defaultName: 'VELMAR 用户',
    signedIn: '已安全登录',
  },

  banner: {
    undo: '撤销',
  },

  overview: {
    title: '概览',
    balance: '账户余额',
    keys: 'API 密钥',
    todayCost: '今日消费',
    requests: '请求数',
    agents: '智能体',
    agentsLine: '安装、配置并启动本机 AI 工具。',
    launch: '启动',
    configure: '配置',
    install: '安装',
    store: '官方商店',
    more: '更多',
    moreOf: (tool: string) => `${tool} 更多`,
    closeMenu: '关闭更多菜单',
    disconnect: '断开 VELMAR',
    uninstall: '卸载',
    notInstalled: '未安装',
    installed: '已安装',
    /** A remembered row whose tool is being asked again. */
    checking: '正在检测…',
    installQuestion: (tool: string) => `确定安装 ${tool}？安装器将运行官方 npm 包安装命令。`,
    disconnectQuestion: (file: string) =>
      `断开 VELMAR 将从 ${file} 中移除本应用写入的配置，其他内容保持不变（文件会先备份）。确定断开？`,
  },

  configState: {
    connected: '已连接 VELMAR',
    connectedChanged: '已连接 VELMAR · 已在应用外修改',
    withKey: (connected: string, key: string) => `${connected} · ${key}`,
    inactiveKey: '已停用的密钥',
    keyNotInAccount: '账户中没有此密钥',
    other: '已配置其他服务',
    unreadable: '无法读取配置',
  },

  keys: {
    title: 'API 密钥',
    listHeading: '密钥列表',
    listLine: '选择密钥后可直接配置到本机智能体。',
    create: '创建 API 密钥',
    empty: '该账户还没有 API 密钥',
    createFirst: '创建第一把密钥',
    name: '名称',
    key: '密钥',
    group: '分组',
    quota: '额度',
    usage: '使用量',
    status: '状态',
    copy: '复制密钥',
    changeGroup: (key: string) => `切换${key}分组`,
    noGroup: '未分组',
    groupNamed: (id: string) => `分组 ${id}`,
    keyNamed: (id: string) => `密钥 ${id}`,
    inactive: '已停用',
    active: '使用中',
    delete: '删除密钥',
    unlimited: '不限额',
    deleteQuestion: (key: string) => `确定删除密钥“${key}”？该操作不可撤销。`,
    created: 'API 密钥已创建',
    /** The row's copy button once the secret is on the clipboard. */
    copied: '已复制',
    /** What a click on the status pill will do, as its tooltip. */
    disableHint: '点击停用此密钥',
    enableHint: '点击启用此密钥',
    disabled: (key: string) => `已停用密钥“${key}”`,
    enabled: (key: string) => `已启用密钥“${key}”`,
    groupChanged: (key: string, group: string) => `已将密钥“${key}”移到分组“${group}”`,
    deleted: (key: string) => `已删除密钥“${key}”`,
  },

  createKey: {
    title: '创建 API 密钥',
    defaultName: 'VELMAR 工具箱',
    name: '名称',
    group: '分组',
    noGroups: '当前未读取到可用分组，创建后将使用服务端默认分组。',
    quota: '额度上限（USD，可选）',
    quotaPlaceholder: '不填写表示不限额',
    create: '创建',
  },

  createdKey: {
    title: '密钥已创建',
    warning: '请立即复制。关闭后列表只显示掩码，完整密钥不会再次出现在提示条里。',
    secret: '新建的 API 密钥',
    copy: '复制密钥',
    copied: '已复制',
  },

  configure: {
    title: (tool: string) => `配置 ${tool}`,
    accountKey: '账户密钥',
    manual: '手动输入',
    apiKey: 'API Key',
    showKey: '显示或隐藏密钥',
    model: '默认模型',
    test: '测试连接',
    chooseModel: '，请选择此 Key 可用的模型',
    /** After a test: the models the key may use, to pick one from. */
    availableModels: '此 Key 可用的模型',
    pickModel: '选择模型…',
    target: '目标：',
    targetNote: '。密钥将明文保存到此处，原设置会先备份。',
    confirm: '确认修改上述设置并保存密钥',
    write: '写入配置',
    changes: '将要写入的更改',
    computing: '正在计算…',
    unchanged: '写入后文件内容不变',
    /** The texts differ, but in no line: only in CRLF against LF, or in the newline at the end. */
    lineEndingsOnly: '写入后仅行尾换行符或文件末尾的换行不同',
    newFile: '当前没有配置文件，将新建',
    currentFile: '− 当前文件',
    afterWrite: '+ 写入后',
  },

  launch: {
    title: (tool: string) => `启动 ${tool}`,
    folder: '工作目录',
    chooseFolder: '选择工作目录',
    resume: '恢复此目录的上次会话',
    launch: '启动',
    started: (tool: string) => `已启动 ${tool}`,
    startedInTerminal: (tool: string) => `已在终端中启动 ${tool}`,
  },

  uninstall: {
    title: (tool: string) => `卸载 ${tool}`,
    desktop: '将打开系统应用管理或应用所在位置，请按系统提示完成卸载。',
    commandLine: '确定卸载此工具？已有配置与备份将保留。',
    uninstall: '卸载',
  },

  backups: {
    title: '配置备份',
    loading: '正在读取备份…',
    openFolder: '打开备份文件夹',
    none: '暂无备份',
    restore: '恢复',
    compare: '对比',
    back: '返回',
    onlyInBackup: '− 仅在备份中',
    onlyInCurrent: '+ 仅在当前文件中',
    currentFile: '当前文件：',
    noCurrentFile: '当前没有配置文件',
    bothEmpty: '两个文件都是空的',
    comparison: '对比结果',
    restoreQuestion: (fileName: string, target: string) =>
      `将用备份 ${fileName} 替换 ${target}，当前文件会先备份。`,
  },

  diff: {
    folded: (count: number) => `${count} 行未改变`,
    /** Before a changed line, for screen readers (the eye sees − and +). */
    removed: '删除：',
    added: '新增：',
  },

  settings: {
    title: '设置',
    theme: '主题',
    light: '浅色主题',
    dark: '深色主题',
    language: '语言',
    followSystem: '跟随系统',
    gateway: '服务地址',
    storage: '安全存储',
    storageName: '系统凭据库',
    storageNote: 'JWT 不写入浏览器存储或本地数据库',
    backups: '配置备份',
    autoBackup: '自动备份',
    autoBackupNote: '覆盖 AI 工具配置前保留原文件',
    viewBackups: '查看备份',
    version: '应用版本',
    versionText: '0.1.0 MVP',
    account: '当前账户',
    signOut: '退出登录',
  },

  appSettings: {
    heading: '托盘与提醒',
    line: '关闭窗口后，应用可以留在托盘中显示账户，并用桌面通知提醒。',
    loading: '正在读取设置…',
    tray: '托盘',
    keepInTray: '关闭窗口后保留在托盘',
    startAtLogin: '登录时启动',
    startAtLoginNeedsTray: '开启“关闭窗口后保留在托盘”后可用',
    refresh: '刷新间隔',
    refreshNote: '登录期间按此间隔读取余额和今日消费',
    everyMinutes: (minutes: number) => `每 ${minutes} 分钟`,
    alerts: '提醒',
    balanceBelow: '余额低于',
    balanceLine: '余额提醒阈值（US$）',
    budgetAbove: '今日消费超过',
    budgetLine: '每日预算（US$）',
    /** Before an amount field: the account's currency. */
    amountUnit: 'US$',
    keyQuota: '密钥额度用到 80% 和 100% 时提醒',
    needsLine: '设置金额后才会提醒',
    alertsNote: '提醒以桌面通知发送：越过阈值时提醒一次，回到阈值另一侧后才会再次提醒。',
    badAmount: '请输入不小于 0 的金额，或留空',
    history: '消费记录',
    historyNote: '每天的数字只保存在本机，最多保留 400 天',
    clearHistory: '清除消费记录',
    clearQuestion: '确定清除全部消费记录？此操作不可撤销。',
    cleared: '消费记录已清除',
  },

  spend: {
    heading: (days: number) => `近 ${days} 天消费`,
    line: '按网关的日期（北京时间）记录每天最后一次读数；未读取到的日子显示为未知。',
    export: '导出 CSV',
    exported: '消费记录已导出',
    showTable: '显示表格',
    loading: '正在读取消费记录…',
    empty: '还没有消费记录：应用每次读取账户时会记下当天的数字。',
    summary: (recorded: number, days: number, total: string) =>
      `${days} 天中 ${recorded} 天有记录，合计消费 ${total}`,
    chart: '每日消费与余额图表，数字见下方表格',
    legendSpend: '每日消费',
    day: '日期',
    spend: '消费',
    requests: '请求数',
    balance: '余额',
    unknown: '未知',
    /** A day's figures in the chart's tooltip. */
    dayFigures: (day: string, spend: string, balance: string) =>
      `${day}：消费 ${spend}，余额 ${balance}`,
  },
};

/** A catalogue's shape: the source's keys, each text any text, each function of the same parameters. */
type Widened<T> = T extends string
  ? string
  : T extends (...args: infer A) => string
    ? (...args: A) => string
    : { readonly [K in keyof T]: Widened<T[K]> };

export type Texts = Widened<typeof zh>;
