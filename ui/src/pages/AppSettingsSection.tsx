import type { ComponentChildren } from 'preact';
import { useEffect, useId, useState } from 'preact/hooks';
import { Trash2 } from 'lucide-preact';
import type { AppSettings } from '../api';
import {
  AMOUNT_MAX_LENGTH,
  amountText,
  failedField,
  parseAmount,
  refreshChoices,
  withKeepInTray,
  type SettingsField,
} from '../domain/appSettings';
import { t } from '../i18n';
import { clearHistory } from '../store/glanceActions';
import type { PageProps } from './pageProps';

interface RowProps {
  title: string;
  /** The one control the title labels; without it the row is a group named by its title. */
  control?: string;
  children: ComponentChildren;
}

function Row({ title, control, children }: RowProps) {
  const titleId = useId();
  return (
    <div
      class="app-settings-row"
      role={control ? undefined : 'group'}
      aria-labelledby={control ? undefined : titleId}
    >
      {control ? (
        <label class="app-settings-title" for={control}>
          {title}
        </label>
      ) : (
        <div class="app-settings-title" id={titleId}>
          {title}
        </div>
      )}
      <div class="settings-controls">{children}</div>
    </div>
  );
}

/** A failure shown at its control; nothing when the text is empty. */
function FieldError({ id, text }: { id: string; text: string }) {
  return text ? (
    <p id={id} class="error-line" role="alert">
      {text}
    </p>
  ) : null;
}

interface ToggleProps {
  label: string;
  checked: boolean;
  disabled?: boolean;
  /** The ids of the lines that tell more about the control. */
  describedBy?: string;
  onChange: (checked: boolean) => void;
}

function Toggle({ label, checked, disabled = false, describedBy, onChange }: ToggleProps) {
  return (
    <label class={disabled ? 'check disabled' : 'check'}>
      <input
        type="checkbox"
        checked={checked}
        disabled={disabled}
        aria-describedby={describedBy || undefined}
        onChange={(event) => onChange(event.currentTarget.checked)}
      />
      {label}
    </label>
  );
}

interface AmountAlertProps {
  /** The checkbox's text ("余额低于") and the amount field's accessible name. */
  label: string;
  amountLabel: string;
  on: boolean;
  /** The saved line in US dollars; null when none is set. */
  line: number | null;
  /** The native side's refusal of this alert. */
  error: string;
  onSave: (on: boolean, line: number | null) => void;
}

/**
 * An alert with an amount: its checkbox and the amount, saved when the field
 * is left or Enter is pressed. An amount that is not one shows its error at
 * the field and is not sent; an empty field sets no line.
 */
function AmountAlert({ label, amountLabel, on, line, error, onSave }: AmountAlertProps) {
  const texts = t().appSettings;
  const [draft, setDraft] = useState(amountText(line));
  const [invalid, setInvalid] = useState(false);
  const errorId = useId();
  const hintId = useId();
  // The saved line replaces what was typed, but for a refusal of this alert:
  // the amount stays as typed beside it.
  useEffect(() => {
    if (!error) setDraft(amountText(line));
    setInvalid(false);
  }, [line, error]);
  const shownError = invalid ? texts.badAmount : error;
  const hint = on && line === null && !shownError;
  const commit = () => {
    const value = parseAmount(draft);
    setInvalid(value === undefined);
    if (value !== undefined && value !== line) onSave(on, value);
  };
  const described = [shownError ? errorId : '', hint ? hintId : ''].filter(Boolean).join(' ');
  return (
    <div class="alert-line">
      <div class="alert-controls">
        <Toggle
          label={label}
          checked={on}
          onChange={(checked) => {
            const value = parseAmount(draft);
            onSave(checked, value === undefined ? line : value);
          }}
        />
        <span class="amount-field">
          <span class="amount-unit" aria-hidden="true">
            {texts.amountUnit}
          </span>
          <input
            class="input amount-input"
            type="text"
            inputMode="decimal"
            autoComplete="off"
            spellcheck={false}
            maxLength={AMOUNT_MAX_LENGTH}
            aria-label={amountLabel}
            aria-invalid={shownError ? 'true' : undefined}
            aria-describedby={described || undefined}
            value={draft}
            onInput={(event) => setDraft(event.currentTarget.value)}
            onChange={commit}
          />
        </span>
      </div>
      {hint ? (
        <p id={hintId} class="hint">
          {texts.needsLine}
        </p>
      ) : null}
      <FieldError id={errorId} text={shownError} />
    </div>
  );
}

/**
 * The settings of the app itself: the tray, the refresh of the account's
 * figures, the alerts and the history of spend. Each change is saved at
 * once; a refusal shows at the control it concerns.
 */
export function AppSettingsSection({ store, state }: PageProps) {
  const texts = t().appSettings;
  const loginHintId = useId();
  const refreshId = useId();
  const errorIds = {
    keepInTray: useId(),
    startAtLogin: useId(),
    refreshMinutes: useId(),
    keyQuotaAlert: useId(),
    section: useId(),
  };
  const settings = state.appSettings;
  const status = state.settingsStatus;
  // The settings are read at start; a section shown without them, and with
  // no read on its way or failed, asks for them.
  useEffect(() => {
    if (settings === null && !status.loading && status.error === '') {
      void store.glance.loadSettings();
    }
  }, [store]);
  // A refusal shows at the control whose member it names, else at the one changed.
  const failed = status.error ? failedField(status.error, status.field) : null;
  const errorAt = (field: SettingsField) => (failed === field ? status.error : '');
  const save = (next: AppSettings, field: SettingsField) =>
    void store.glance.saveSettings(next, field);
  return (
    <section class="section app-settings">
      <div class="section-heading">
        <h2>{texts.heading}</h2>
        <p>{texts.line}</p>
      </div>
      {settings === null ? (
        <div class="settings settings-pending">
          {status.loading ? <p class="muted">{texts.loading}</p> : null}
          <FieldError id={errorIds.section} text={status.loading ? '' : status.error} />
          {!status.loading && status.error ? (
            <button type="button" class="button" onClick={() => void store.glance.loadSettings()}>
              {t().recover.retry}
            </button>
          ) : null}
        </div>
      ) : (
        <div class="settings">
          <Row title={texts.tray}>
            <Toggle
              label={texts.keepInTray}
              checked={settings.keepInTray}
              describedBy={errorAt('keepInTray') ? errorIds.keepInTray : undefined}
              onChange={(on) => save(withKeepInTray(settings, on), 'keepInTray')}
            />
            <FieldError id={errorIds.keepInTray} text={errorAt('keepInTray')} />
            <Toggle
              label={texts.startAtLogin}
              checked={settings.startAtLogin}
              disabled={!settings.keepInTray}
              describedBy={[
                settings.keepInTray ? '' : loginHintId,
                errorAt('startAtLogin') ? errorIds.startAtLogin : '',
              ]
                .filter(Boolean)
                .join(' ')}
              onChange={(on) => save({ ...settings, startAtLogin: on }, 'startAtLogin')}
            />
            {settings.keepInTray ? null : (
              <p id={loginHintId} class="hint">
                {texts.startAtLoginNeedsTray}
              </p>
            )}
            <FieldError id={errorIds.startAtLogin} text={errorAt('startAtLogin')} />
          </Row>
          <Row title={texts.refresh} control={refreshId}>
            <select
              id={refreshId}
              class="select select-small"
              value={String(settings.refreshMinutes)}
              aria-describedby={errorAt('refreshMinutes') ? errorIds.refreshMinutes : undefined}
              onChange={(event) =>
                save(
                  { ...settings, refreshMinutes: Number(event.currentTarget.value) },
                  'refreshMinutes',
                )
              }
            >
              {refreshChoices(settings.refreshMinutes).map((minutes) => (
                <option key={minutes} value={String(minutes)}>
                  {texts.everyMinutes(minutes)}
                </option>
              ))}
            </select>
            <p class="hint">{texts.refreshNote}</p>
            <FieldError id={errorIds.refreshMinutes} text={errorAt('refreshMinutes')} />
          </Row>
          <Row title={texts.alerts}>
            <AmountAlert
              label={texts.balanceBelow}
              amountLabel={texts.balanceLine}
              on={settings.balanceAlert.on}
              line={settings.balanceAlert.below}
              error={errorAt('balanceAlert')}
              onSave={(on, below) =>
                save({ ...settings, balanceAlert: { on, below } }, 'balanceAlert')
              }
            />
            <AmountAlert
              label={texts.budgetAbove}
              amountLabel={texts.budgetLine}
              on={settings.budgetAlert.on}
              line={settings.budgetAlert.above}
              error={errorAt('budgetAlert')}
              onSave={(on, above) =>
                save({ ...settings, budgetAlert: { on, above } }, 'budgetAlert')
              }
            />
            <Toggle
              label={texts.keyQuota}
              checked={settings.keyQuotaAlert.on}
              describedBy={errorAt('keyQuotaAlert') ? errorIds.keyQuotaAlert : undefined}
              onChange={(on) => save({ ...settings, keyQuotaAlert: { on } }, 'keyQuotaAlert')}
            />
            <FieldError id={errorIds.keyQuotaAlert} text={errorAt('keyQuotaAlert')} />
            <p class="hint">{texts.alertsNote}</p>
          </Row>
          <Row title={texts.history}>
            <div class="settings-split">
              <p class="hint">{texts.historyNote}</p>
              <button
                type="button"
                class="button"
                disabled={state.busy}
                onClick={() => void clearHistory(store)}
              >
                <Trash2 size={16} />
                {texts.clearHistory}
              </button>
            </div>
          </Row>
        </div>
      )}
    </section>
  );
}
