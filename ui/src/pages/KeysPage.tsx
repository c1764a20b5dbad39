import { Copy, Key, Plus, RefreshCw, Trash2 } from 'lucide-preact';
import { copyText } from '../clipboard';
import { IconButton } from '../components/IconButton';
import { PageHeader } from '../components/PageHeader';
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
  return (
    <div class="page">
      <PageHeader title="API 密钥" />
      <section class="section">
        <div class="section-heading section-heading-ruled">
          <div>
            <h2>密钥列表</h2>
            <p>选择密钥后可直接配置到本机智能体。</p>
          </div>
          <div class="section-actions">
            <button
              type="button"
              class="button button-primary"
              onClick={() => store.account.openCreateKey()}
            >
              <Plus size={16} />
              创建 API 密钥
            </button>
            <IconButton
              label="刷新"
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
            <strong>该账户还没有 API 密钥</strong>
            <button type="button" class="button" onClick={() => store.account.openCreateKey()}>
              <Plus size={16} />
              创建第一把密钥
            </button>
          </div>
        ) : (
          <div class="table-wrap">
            <table class="key-table">
              <thead>
                <tr>
                  <th>名称</th>
                  <th>密钥</th>
                  <th>分组</th>
                  <th>额度</th>
                  <th>使用量</th>
                  <th>状态</th>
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
              label="复制密钥"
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
            aria-label={`切换${name}分组`}
            disabled={busy}
            value={groupId === undefined ? '' : String(groupId)}
            onChange={(event) =>
              void store.account.changeKeyGroup(record, groupIdValue(event.currentTarget.value))
            }
          >
            {groupId === undefined ? <option value="">未分组</option> : null}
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
          {inactive ? '已停用' : '使用中'}
        </button>
      </td>
      <td>
        <IconButton
          label="删除密钥"
          class="danger"
          onClick={() => void store.account.deleteKey(record, deleteLabel(record))}
        >
          <Trash2 size={16} />
        </IconButton>
      </td>
    </tr>
  );
}
