import { useEffect, useId, useState } from 'preact/hooks';
import { Check, Copy, Key, Plus, RefreshCw, Trash2 } from 'lucide-preact';
import { copyText } from '../clipboard';
import { IconButton } from '../components/IconButton';
import { PageHeader } from '../components/PageHeader';
import { t } from '../i18n';
import {
  isInactive,
  keyGroupId,
  keyName,
  keySecret,
  type Group,
  type KeyRecord,
} from '../domain/keys';
import {
  deleteLabel,
  groupIdValue,
  groupLabel,
  keySubline,
  keyUsage,
  maskKey,
  quotaText,
} from '../domain/keyViews';
import { accountGroups } from '../domain/account';
import { isObject } from '../domain/answers';
import { formatUsd, showOrNoData } from '../domain/formats';
import type { AppStore } from '../store';
import { changeKeyGroup, deleteKey, toggleKeyStatus } from '../store/accountActions';
import type { PageProps } from './pageProps';

export function KeysPage({ store, state }: PageProps) {
  const groups = accountGroups(state.overview);
  const keys = state.keys.filter(isObject);
  const texts = t().keys;
  const hintId = useId();
  const hints = { enable: `${hintId}-enable`, disable: `${hintId}-disable` };
  return (
    <div class="page">
      <PageHeader title={texts.title} />
      <section class="section">
        <div class="section-heading section-heading-ruled">
          <div>
            <h2>{texts.listHeading}</h2>
            <p>{texts.listLine}</p>
          </div>
          <div class="section-actions">
            <button
              type="button"
              class="button button-primary"
              onClick={() => store.account.openCreateKey()}
            >
              <Plus size={16} />
              {texts.create}
            </button>
            <IconButton
              label={t().common.refresh}
              class="icon-button-framed"
              onClick={() => void store.account.loadData()}
            >
              <RefreshCw size={18} />
            </IconButton>
          </div>
        </div>
        {keys.length === 0 ? (
          <div class="empty-state">
            <Key size={40} class="empty-icon" />
            <strong>{texts.empty}</strong>
            <button type="button" class="button" onClick={() => store.account.openCreateKey()}>
              <Plus size={16} />
              {texts.createFirst}
            </button>
          </div>
        ) : (
          <div class="table-wrap">
            <table class="key-table">
              <thead>
                <tr>
                  <th>{texts.name}</th>
                  <th>{texts.key}</th>
                  <th>{texts.group}</th>
                  <th>{texts.quota}</th>
                  <th>{texts.usage}</th>
                  <th>{texts.status}</th>
                  <th />
                </tr>
              </thead>
              <tbody>
                {keys.map((key, index) => (
                  <KeyRow
                    key={`${String(key.id)}-${index}`}
                    record={key}
                    groups={groups}
                    busy={state.busy}
                    store={store}
                    hints={hints}
                  />
                ))}
              </tbody>
            </table>
            <span id={hints.enable} class="visually-hidden">
              {texts.enableHint}
            </span>
            <span id={hints.disable} class="visually-hidden">
              {texts.disableHint}
            </span>
          </div>
        )}
      </section>
    </div>
  );
}

interface KeyRowProps {
  record: KeyRecord;
  groups: Group[];
  busy: boolean;
  store: AppStore;
  /** The ids of the texts that tell what a status pill's click does. */
  hints: { enable: string; disable: string };
}

function KeyRow({ record, groups, busy, store, hints }: KeyRowProps) {
  const name = keyName(record);
  const secret = keySecret(record);
  const groupId = keyGroupId(record);
  const inactive = isInactive(record);
  const texts = t().keys;
  const hint = inactive ? texts.enableHint : texts.disableHint;
  return (
    <tr>
      <td>
        <div class="key-name">{name}</div>
        <div class="key-sub">{keySubline(record)}</div>
      </td>
      <td>
        <div class="key-secret">
          <MaskedKey masked={maskKey(secret)} />
          {secret ? <CopyButton secret={secret} /> : null}
        </div>
      </td>
      <td>
        {groups.length > 0 ? (
          <select
            class="select select-small"
            aria-label={texts.changeGroup(name)}
            disabled={busy}
            value={groupId === undefined ? '' : String(groupId)}
            onChange={(event) => {
              const chosen = event.currentTarget.value;
              const group = groups.find((g) => g.id === chosen);
              void changeKeyGroup(store, record, groupIdValue(chosen), group?.name ?? chosen);
            }}
          >
            {groupId === undefined ? <option value="">{texts.noGroup}</option> : null}
            {groups.map((group) => (
              <option key={group.id} value={group.id}>
                {group.name}
              </option>
            ))}
          </select>
        ) : (
          groupLabel(record)
        )}
      </td>
      <td>{quotaText(record.quota)}</td>
      <td>{showOrNoData(keyUsage(record), formatUsd)}</td>
      <td>
        {/* The other status's text keeps the pill as wide as the wider of
            the two, so the columns stay put when the status changes. */}
        <button
          type="button"
          class={inactive ? 'pill pill-off' : 'pill pill-on'}
          data-spare={inactive ? texts.active : texts.inactive}
          data-tooltip={hint}
          aria-describedby={inactive ? hints.enable : hints.disable}
          onClick={() => void toggleKeyStatus(store, record)}
        >
          <span>{inactive ? texts.inactive : texts.active}</span>
        </button>
      </td>
      <td>
        <IconButton
          label={texts.delete}
          class="danger"
          onClick={() => void deleteKey(store, record, deleteLabel(record))}
        >
          <Trash2 size={16} />
        </IconButton>
      </td>
    </tr>
  );
}

/**
 * The masked key in two halves that may go on two lines, so the column is
 * narrow enough for the smallest window; on one line where there is room.
 */
function MaskedKey({ masked }: { masked: string }) {
  const chars = Array.from(masked);
  const half = Math.ceil(chars.length / 2);
  return (
    <span class="mono key-mask">
      <span>{chars.slice(0, half).join('')}</span>
      <wbr />
      <span>{chars.slice(half).join('')}</span>
    </span>
  );
}

/** How long the row's copy button says "已复制". */
export const COPIED_MS = 2000;

/**
 * The row's "复制密钥": the whole secret to the clipboard; once there, a
 * check and "已复制" for a moment, over the masked key so the row keeps its
 * width, and told to screen readers. A failed write says nothing.
 */
function CopyButton({ secret }: { secret: string }) {
  const [copied, setCopied] = useState(false);
  const texts = t().keys;
  useEffect(() => {
    if (!copied) return undefined;
    const timer = setTimeout(() => setCopied(false), COPIED_MS);
    return () => clearTimeout(timer);
  }, [copied]);
  return (
    <>
      <IconButton
        label={texts.copy}
        class={copied ? 'icon-button-small copied' : 'icon-button-small'}
        onClick={() => void copyText(secret).then(setCopied)}
      >
        {copied ? <Check size={14} /> : <Copy size={14} />}
      </IconButton>
      <span class={copied ? 'copied-note' : 'visually-hidden'} role="status">
        {copied ? texts.copied : ''}
      </span>
    </>
  );
}
