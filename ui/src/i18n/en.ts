// The interface's texts in English, loaded only when English is chosen.

import type { Texts } from './zh';

export const en: Texts = {
  locale: 'en-US',
  appName: 'VELMAR Toolbox',

  common: {
    close: 'Close',
    cancel: 'Cancel',
    refresh: 'Refresh',
    noData: 'No data',
    list: (items) => items.join(', '),
    withDetail: (message, detail) => `${message}: ${detail}`,
    sentences: (first, second) => `${first}. ${second}`,
  },

  native: {
    noBridge: 'Cannot reach the VELMAR Toolbox service on this computer',
    unexpectedAnswer: (name) =>
      `The service on this computer gave an answer that is not understood: ${name}`,
    removalQuestionStart: 'Undoing will remove the configuration file this write created: ',
    removalQuestionEnd: ' (it is backed up first). Undo?',
    previewOutdated: 'The configuration file was changed after the preview; review the new changes',
    invalidSettings: 'Invalid settings: ',
  },

  loading: {
    session: 'Reading the secure session',
  },

  recover: {
    heading: 'Cannot restore your sign-in right now',
    retry: 'Try again',
    signInAgain: 'Sign in again',
  },

  signIn: {
    toggleTheme: 'Switch theme',
    heading: 'Sign in to VELMAR Toolbox',
    line: 'Your account, keys and AI tools in one place',
    waiting: 'Waiting for the browser',
    browserLogin: 'Sign in with browser',
    tokenNote: 'The token is kept only in the system keyring',
    notCompleted: 'The browser sign-in did not complete',
    noProfile: 'Signed in, but the account profile could not be read',
    expired: 'Your session expired; sign in again',
    linkHint: 'No sign-in page in your browser? Open it again, or copy the link into your browser.',
    linkLabel: 'Sign-in link',
    copyLink: 'Copy sign-in link',
    reopen: 'Open the browser again',
    linkCopied: 'Sign-in link copied',
    copyFailed: 'Could not copy; select the link and copy it by hand',
  },

  sidebar: {
    appSub: 'AI workbench',
    overview: 'Overview',
    keys: 'API keys',
    settings: 'Settings',
  },

  account: {
    defaultName: 'VELMAR user',
    signedIn: 'Signed in securely',
  },

  banner: {
    undo: 'Undo',
  },

  overview: {
    title: 'Overview',
    balance: 'Balance',
    keys: 'API keys',
    todayCost: 'Spent today',
    requests: 'Requests',
    agents: 'Agents',
    agentsLine: 'Install, configure and launch the AI tools on this computer.',
    launch: 'Launch',
    configure: 'Configure',
    install: 'Install',
    store: 'Official store',
    more: 'More',
    moreOf: (tool) => `More for ${tool}`,
    closeMenu: 'Close the menu',
    disconnect: 'Disconnect VELMAR',
    uninstall: 'Uninstall',
    notInstalled: 'Not installed',
    installed: 'Installed',
    checking: 'Checking…',
    installQuestion: (tool) =>
      `Install ${tool}? The installer runs the official npm package's install command.`,
    disconnectQuestion: (file) =>
      `Disconnecting VELMAR removes the settings this app wrote from ${file} and leaves everything else as it is (the file is backed up first). Disconnect?`,
  },

  configState: {
    connected: 'Connected to VELMAR',
    connectedChanged: 'Connected to VELMAR · changed outside the app',
    withKey: (connected, key) => `${connected} · ${key}`,
    inactiveKey: 'a disabled key',
    keyNotInAccount: 'key not in this account',
    other: 'Set up for another service',
    unreadable: 'Cannot read the configuration',
  },

  keys: {
    title: 'API keys',
    listHeading: 'Keys',
    listLine: 'Pick a key to set it up in the agents on this computer.',
    create: 'Create API key',
    empty: 'This account has no API keys yet',
    createFirst: 'Create your first key',
    name: 'Name',
    key: 'Key',
    group: 'Group',
    quota: 'Quota',
    usage: 'Usage',
    status: 'Status',
    copy: 'Copy key',
    changeGroup: (key) => `Change the group of ${key}`,
    noGroup: 'No group',
    groupNamed: (id) => `Group ${id}`,
    keyNamed: (id) => `Key ${id}`,
    inactive: 'Disabled',
    active: 'Active',
    delete: 'Delete key',
    unlimited: 'Unlimited',
    deleteQuestion: (key) => `Delete the key “${key}”? This cannot be undone.`,
    created: 'API key created',
  },

  createKey: {
    title: 'Create API key',
    defaultName: 'VELMAR Toolbox',
    name: 'Name',
    group: 'Group',
    noGroups: 'No groups could be read; the key will get the service’s default group.',
    quota: 'Quota limit (USD, optional)',
    quotaPlaceholder: 'Leave empty for no limit',
    create: 'Create',
  },

  createdKey: {
    title: 'Key created',
    warning:
      'Copy it now. Once closed, the list shows it masked and the whole key is not shown again.',
    secret: 'The new API key',
    copy: 'Copy key',
    copied: 'Copied',
  },

  configure: {
    title: (tool) => `Configure ${tool}`,
    accountKey: 'Account key',
    manual: 'Entered by hand',
    apiKey: 'API key',
    showKey: 'Show or hide the key',
    model: 'Default model',
    test: 'Test connection',
    chooseModel: '; choose a model this key can use',
    target: 'Target: ',
    targetNote: '. The key is saved there in plain text; the current settings are backed up first.',
    confirm: 'I confirm changing these settings and saving the key',
    write: 'Write configuration',
    changes: 'Changes to write',
    computing: 'Working it out…',
    unchanged: 'Writing leaves the file as it is',
    lineEndingsOnly: 'Writing changes only the line endings or the newline at the end of the file',
    newFile: 'No configuration file yet; it will be created',
    currentFile: '− Current file',
    afterWrite: '+ After writing',
  },

  launch: {
    title: (tool) => `Launch ${tool}`,
    folder: 'Working folder',
    chooseFolder: 'Choose the working folder',
    resume: 'Resume the last session in this folder',
    launch: 'Launch',
    started: (tool) => `Started ${tool}`,
    startedInTerminal: (tool) => `Started ${tool} in a terminal`,
  },

  uninstall: {
    title: (tool) => `Uninstall ${tool}`,
    desktop:
      'The system’s app settings or the app’s location will open; follow the system’s steps to uninstall it.',
    commandLine: 'Uninstall this tool? Its configuration and backups are kept.',
    uninstall: 'Uninstall',
  },

  backups: {
    title: 'Configuration backups',
    loading: 'Reading backups…',
    openFolder: 'Open backup folder',
    none: 'No backups',
    restore: 'Restore',
    compare: 'Compare',
    back: 'Back',
    onlyInBackup: '− Only in the backup',
    onlyInCurrent: '+ Only in the current file',
    currentFile: 'Current file: ',
    noCurrentFile: 'There is no configuration file now',
    bothEmpty: 'Both files are empty',
    comparison: 'Comparison',
    restoreQuestion: (fileName, target) =>
      `Replace ${target} with the backup ${fileName}? The current file is backed up first.`,
  },

  diff: {
    folded: (count) => (count === 1 ? '1 line unchanged' : `${count} lines unchanged`),
  },

  settings: {
    title: 'Settings',
    theme: 'Theme',
    light: 'Light theme',
    dark: 'Dark theme',
    language: 'Language',
    followSystem: 'Follow system',
    gateway: 'Service address',
    storage: 'Secure storage',
    storageName: 'System keyring',
    storageNote: 'The JWT is never written to browser storage or a local database',
    backups: 'Configuration backups',
    autoBackup: 'Automatic backups',
    autoBackupNote: 'The original file is kept before an AI tool’s configuration is overwritten',
    viewBackups: 'View backups',
    version: 'Version',
    account: 'Account',
    signOut: 'Sign out',
  },

  appSettings: {
    heading: 'Tray and alerts',
    line: 'With the window closed, the app can stay in the tray showing your account and alert you with desktop notifications.',
    loading: 'Reading the settings…',
    tray: 'Tray',
    keepInTray: 'Keep running in the tray when the window is closed',
    startAtLogin: 'Start at login',
    startAtLoginNeedsTray: 'Available when “Keep running in the tray” is on',
    refresh: 'Refresh interval',
    refreshNote: 'While you are signed in, the balance and today’s spend are read this often',
    everyMinutes: (minutes) => `Every ${minutes} minutes`,
    alerts: 'Alerts',
    balanceBelow: 'Balance below',
    balanceLine: 'Balance alert threshold (US$)',
    budgetAbove: 'Today’s spend above',
    budgetLine: 'Daily budget (US$)',
    amountUnit: 'US$',
    keyQuota: 'Alert when a key has used 80% and 100% of its quota',
    needsLine: 'No alert until an amount is set',
    alertsNote:
      'Alerts come as desktop notifications: once when a line is crossed, and again only after the figure has gone back.',
    badAmount: 'Enter an amount of 0 or more, or leave it empty',
    history: 'Spend history',
    historyNote: 'Each day’s figures are kept only on this computer, for up to 400 days',
    clearHistory: 'Clear spend history',
    clearQuestion: 'Clear the whole spend history? This cannot be undone.',
    cleared: 'Spend history cleared',
  },

  spend: {
    heading: (days) => `Spend, last ${days} days`,
    line: 'Each day (the gateway’s day, China Standard Time) keeps its last reading; days never read show as unknown.',
    export: 'Export CSV',
    exported: 'Spend history exported',
    showTable: 'Show table',
    loading: 'Reading the spend history…',
    empty:
      'No spend recorded yet: each time the app reads your account, it notes the day’s figures.',
    summary: (recorded, days, total) =>
      `${recorded} of ${days} days recorded, ${total} spent in all`,
    chart: 'Chart of daily spend and balance; the figures are in the table below',
    legendSpend: 'Daily spend',
    day: 'Date',
    spend: 'Spend',
    requests: 'Requests',
    balance: 'Balance',
    unknown: 'Unknown',
    dayFigures: (day, spend, balance) => `${day}: spend ${spend}, balance ${balance}`,
  },
};
