import { Copy, Key, Plus, RefreshCw, Trash2 } from 'lucide-preact';
import { copyText } from '../clipboard';
import { IconButton } from '../components/IconButton';
import { PageHeader } from '../components/PageHeader';
import { t } from '../i18n';
import {
  deleteLabel,
  groupIdValue,
  groupLabel,
  isInactive,
  keyGroupId,
  keyName,
  keySecret,
  keySubline,
  keyUsage,
  maskKey,
  quotaText,
  type Group,
  type KeyRecord,
} from '../domain/keys';
import { accountGroups } from '../domain/account';
import { isObject } from '../domain/answers';
import { formatUsd, showOrNoData } from '../domain/formats';
import type { AppStore } from '../store';
import type { PageProps } from './pageProps';

export function KeysPage({ store, state }: PageProps) {
  const groups = accountGroups(state.overview);
  const keys = state.keys.filter(isObject);
  const texts = t().keys;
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
                  />
                ))}
              </tbody>
            </table>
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
}

function KeyRow({ record, groups, busy, store }: KeyRowProps) {
  const name = keyName(record);
  const secret = keySecret(record);
  const groupId = keyGroupId(record);
  const inactive = isInactive(record);
  const texts = t().keys;
  return (
    <tr>
      <td>
        <div class="key-name">{name}</div>
        <div class="key-sub">{keySubline(record)}</div>
      </td>
      <td>
        <div class="key-secret">
          <span class="mono">{maskKey(secret)}</span>
          {secret ? (
            <IconButton
              label={texts.copy}
              class="icon-button-small"
              onClick={() => void copyText(secret)}
            >
              <Copy size={14} />
            </IconButton>
          ) : null}
        </div>
      </td>
      <td>
        {groups.length > 0 ? (
          <select
            class="select select-small"
            aria-label={texts.changeGroup(name)}
            disabled={busy}
            value={groupId === undefined ? '' : String(groupId)}
            onChange={(event) =>
              void store.account.changeKeyGroup(record, groupIdValue(event.currentTarget.value))
            }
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
        <button
          type="button"
          class={inactive ? 'pill pill-off' : 'pill pill-on'}
          onClick={() => void store.account.toggleKeyStatus(record)}
        >
          {inactive ? texts.inactive : texts.active}
        </button>
      </td>
      <td>
        <IconButton
          label={texts.delete}
          class="danger"
          onClick={() => void store.account.deleteKey(record, deleteLabel(record))}
        >
          <Trash2 size={16} />
        </IconButton>
      </td>
    </tr>
  );
}
