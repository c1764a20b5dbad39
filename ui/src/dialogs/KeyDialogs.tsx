import { useState } from 'preact/hooks';
import { Check, Copy, Plus } from 'lucide-preact';
import { copyText } from '../clipboard';
import { IconButton } from '../components/IconButton';
import { Modal } from '../components/Modal';
import { t } from '../i18n';
import type { Group } from '../domain/keys';
import { createPayload } from '../domain/keyViews';
import type { AppStore } from '../store';
import { createKey } from '../store/accountActions';
import type { DialogCall } from '../store/core';
import { DialogButtons, Field } from './DialogParts';

interface CreateKeyDialogProps {
  store: AppStore;
  groups: Group[];
  call: DialogCall;
}

/**
 * "创建 API 密钥": name, group and an optional quota. While the create call
 * runs, "创建" shows a spinner and takes no second submission and the fields
 * are read-only; the dialog still closes on request at any time (the store
 * shows the created key or the failure whether or not it is open).
 */
export function CreateKeyDialog({ store, groups, call }: CreateKeyDialogProps) {
  const texts = t().createKey;
  const [name, setName] = useState(texts.defaultName);
  const [chosenGroup, setGroupId] = useState(groups[0]?.id ?? '');
  // The groups come with the data load and can arrive or change while the
  // dialog is open: a choice that is no longer offered falls back to the
  // first group, so the group sent is always the one the drop-down shows.
  const groupId = groups.some((group) => group.id === chosenGroup)
    ? chosenGroup
    : (groups[0]?.id ?? '');
  const [quota, setQuota] = useState('');
  const working = call.running !== null;
  const close = () => store.closeDialog();
  return (
    <Modal title={texts.title} onRequestClose={close}>
      <form
        class="form"
        onSubmit={(event) => {
          event.preventDefault();
          if (working || name.trim() === '') return;
          void createKey(store, createPayload({ name, groupId, quota }));
        }}
      >
        <Field label={texts.name}>
          <input
            class="input"
            type="text"
            maxLength={80}
            disabled={working}
            value={name}
            onInput={(event) => setName(event.currentTarget.value)}
          />
        </Field>
        {groups.length > 0 ? (
          <Field label={texts.group}>
            <select
              class="select"
              disabled={working}
              value={groupId}
              onChange={(event) => setGroupId(event.currentTarget.value)}
            >
              {groups.map((group) => (
                <option key={group.id} value={group.id}>
                  {group.name}
                </option>
              ))}
            </select>
          </Field>
        ) : (
          <p class="hint">{texts.noGroups}</p>
        )}
        <Field label={texts.quota}>
          <input
            class="input"
            type="number"
            min={0}
            step={0.01}
            placeholder={texts.quotaPlaceholder}
            disabled={working}
            value={quota}
            onInput={(event) => setQuota(event.currentTarget.value)}
          />
        </Field>
        <DialogButtons
          locked={false}
          onCancel={close}
          label={texts.create}
          icon={<Plus size={16} />}
          working={working}
          disabled={working || name.trim() === ''}
        />
      </form>
    </Modal>
  );
}

interface CreatedKeyDialogProps {
  store: AppStore;
  secret: string;
}

/** Shows a new key's secret once; closing the dialog drops it. */
export function CreatedKeyDialog({ store, secret }: CreatedKeyDialogProps) {
  const [copied, setCopied] = useState(false);
  const copy = async () => setCopied(await copyText(secret));
  const close = () => store.closeDialog();
  const texts = t().createdKey;
  return (
    <Modal title={texts.title} onRequestClose={close}>
      <div class="form">
        <p class="warning-line">{texts.warning}</p>
        <div class="input-row">
          <input
            class="input mono"
            type="text"
            readOnly
            aria-label={texts.secret}
            spellcheck={false}
            autoComplete="off"
            value={secret}
          />
          <IconButton label={texts.copy} class="icon-button-framed" onClick={() => void copy()}>
            <Copy size={16} />
          </IconButton>
        </div>
        <div class="dialog-buttons">
          <button type="button" class="button" onClick={close}>
            {t().common.close}
          </button>
          <button type="button" class="button button-primary" onClick={() => void copy()}>
            {copied ? <Check size={16} /> : <Copy size={16} />}
            {copied ? texts.copied : texts.copy}
          </button>
        </div>
      </div>
    </Modal>
  );
}
