import type { ComponentChildren } from 'preact';
import { History, LogOut, Monitor, Moon, Sun } from 'lucide-preact';
import { PageHeader } from '../components/PageHeader';
import { GATEWAY_ORIGIN } from '../config';
import { LANGUAGE_NAMES, t, type LanguageChoice } from '../i18n';
import type { ThemeChoice } from '../theme';
import { AppSettingsSection } from './AppSettingsSection';
import { openBackups } from '../store/configurationActions';
import type { PageProps } from './pageProps';

/** The tag each language's own name is written in. */
const LANGUAGE_LOCALES = { zh: 'zh-CN', en: 'en' } as const;

function Row({ title, children }: { title: string; children: ComponentChildren }) {
  return (
    <div class="settings-row">
      <div class="settings-title">{title}</div>
      <div class="settings-content">{children}</div>
    </div>
  );
}

/**
 * Theme, language, read-only facts about the application, and sign-out; then
 * the app's own settings (tray, refresh, alerts, history).
 */
export function SettingsPage({ store, state }: PageProps) {
  const texts = t().settings;
  const themes: { choice: ThemeChoice; label: string; icon: typeof Sun }[] = [
    { choice: 'system', label: texts.followSystem, icon: Monitor },
    { choice: 'light', label: texts.light, icon: Sun },
    { choice: 'dark', label: texts.dark, icon: Moon },
  ];
  const languages: { choice: LanguageChoice; label: string }[] = [
    { choice: 'system', label: texts.followSystem },
    { choice: 'zh', label: LANGUAGE_NAMES.zh },
    { choice: 'en', label: LANGUAGE_NAMES.en },
  ];
  return (
    <div class="page">
      <PageHeader title={texts.title} />
      <section class="settings">
        <Row title={texts.theme}>
          <div class="segmented" role="group" aria-label={texts.theme}>
            {themes.map(({ choice, label, icon: ThemeIcon }) => (
              <button
                key={choice}
                type="button"
                class={state.themeChoice === choice ? 'segment active' : 'segment'}
                aria-label={label}
                data-tooltip={label}
                aria-pressed={state.themeChoice === choice}
                onClick={() => store.setTheme(choice)}
              >
                <ThemeIcon size={16} />
              </button>
            ))}
          </div>
        </Row>
        <Row title={texts.language}>
          <div class="segmented" role="group" aria-label={texts.language}>
            {languages.map(({ choice, label }) => (
              <button
                key={choice}
                type="button"
                class={
                  state.languageChoice === choice
                    ? 'segment segment-text active'
                    : 'segment segment-text'
                }
                lang={choice === 'system' ? undefined : LANGUAGE_LOCALES[choice]}
                aria-pressed={state.languageChoice === choice}
                onClick={() => void store.setLanguage(choice)}
              >
                {label}
              </button>
            ))}
          </div>
        </Row>
        <Row title={texts.gateway}>
          <span class="mono">{GATEWAY_ORIGIN}</span>
        </Row>
        <Row title={texts.storage}>
          <strong>{texts.storageName}</strong>
          <div class="muted">{texts.storageNote}</div>
        </Row>
        <Row title={texts.backups}>
          <div class="settings-split">
            <div>
              <strong>{texts.autoBackup}</strong>
              <div class="muted">{texts.autoBackupNote}</div>
            </div>
            <button type="button" class="button" onClick={() => void openBackups(store)}>
              <History size={16} />
              {texts.viewBackups}
            </button>
          </div>
        </Row>
        <Row title={texts.version}>{texts.versionText}</Row>
        <Row title={texts.account}>
          <button
            type="button"
            class="button button-danger"
            onClick={() => void store.session.signOut()}
          >
            <LogOut size={16} />
            {texts.signOut}
          </button>
        </Row>
      </section>
      <AppSettingsSection store={store} state={state} />
    </div>
  );
}
