// The pieces the tool dialogs are built from: labelled fields, the text field
// with a button at its end, the checkbox line, the error line, a line
// comparison and the row of buttons at the bottom. Each renders exactly one shape, so every dialog that
// uses it looks and behaves the same.

import type { ComponentChildren, Ref } from 'preact';
import { useId } from 'preact/hooks';
import { LoaderCircle } from 'lucide-preact';
import { IconButton } from '../components/IconButton';
import { t } from '../i18n';
import type { DiffLine, FoldedLines } from '../domain/diff';

export function Spinner({ size = 16 }: { size?: number }) {
  return <LoaderCircle size={size} class="spin" />;
}

/** A caption over one control; the whole block is the control's label. */
export function Field({ label, children }: { label: string; children: ComponentChildren }) {
  return (
    <label class="field">
      <span class="field-label">{label}</span>
      {children}
    </label>
  );
}

interface InputWithButtonProps {
  label: string;
  value: string;
  /** Shows the characters ("text") or hides them ("password"). */
  type: 'text' | 'password';
  disabled: boolean;
  onInput: (value: string) => void;
  inputRef?: Ref<HTMLInputElement>;
  /** The icon button at the end of the field: its accessible label and tooltip, and its icon. */
  buttonLabel: string;
  buttonDisabled?: boolean;
  onButton: () => void;
  icon: ComponentChildren;
}

/**
 * A captioned one-line field in a monospace face (no autocompletion, no
 * spell-checking) with an icon button at its end. The caption is a separate
 * label tied to the field, so the button is not part of the field's label.
 */
export function InputWithButton(props: InputWithButtonProps) {
  const id = useId();
  return (
    <div class="field">
      <label class="field-label" for={id}>
        {props.label}
      </label>
      <div class="input-row">
        <input
          id={id}
          ref={props.inputRef}
          class="input mono"
          // The typings pair each input type with its own attributes; both fit here.
          type={props.type as 'text'}
          autoComplete="off"
          spellcheck={false}
          disabled={props.disabled}
          value={props.value}
          onInput={(event) => props.onInput(event.currentTarget.value)}
        />
        <IconButton
          label={props.buttonLabel}
          class="icon-button-framed"
          disabled={props.buttonDisabled}
          onClick={props.onButton}
        >
          {props.icon}
        </IconButton>
      </div>
    </div>
  );
}

interface CheckLineProps {
  label: string;
  checked: boolean;
  disabled: boolean;
  onChange: (checked: boolean) => void;
}

/** A checkbox with its text beside it. */
export function CheckLine({ label, checked, disabled, onChange }: CheckLineProps) {
  return (
    <label class="check">
      <input
        type="checkbox"
        checked={checked}
        disabled={disabled}
        onChange={(event) => onChange(event.currentTarget.checked)}
      />
      {label}
    </label>
  );
}

/** A failure shown inside a dialog; nothing when the text is empty. */
export function ErrorLine({ text }: { text: string }) {
  return text ? <p class="error-line">{text}</p> : null;
}

interface DialogButtonsProps {
  /** Disables "取消" and the action together (the dialog is working). */
  locked: boolean;
  onCancel: () => void;
  /** The action's text and its icon (a spinner replaces it while `working`). */
  label: string;
  icon: ComponentChildren;
  working: boolean;
  /** The action's own further reasons to be disabled. */
  disabled?: boolean;
  tone?: 'primary' | 'danger';
  /** Without it the action submits the dialog's form. */
  onAction?: () => void;
}

/** The bottom row: a plain "取消" and the dialog's one action. */
export function DialogButtons(props: DialogButtonsProps) {
  return (
    <div class="dialog-buttons">
      <button type="button" class="button" disabled={props.locked} onClick={props.onCancel}>
        {t().common.cancel}
      </button>
      <button
        type={props.onAction ? 'button' : 'submit'}
        class={`button button-${props.tone ?? 'primary'}`}
        disabled={props.locked || props.disabled === true}
        onClick={props.onAction}
      >
        {props.working ? <Spinner /> : props.icon}
        {props.label}
      </button>
    </div>
  );
}

const MARKS = { same: ' ', removed: '−', added: '+' } as const;

/**
 * A line comparison, unchanged lines that were folded shown as their count.
 * A changed line is told by its mark and, for screen readers, by a word
 * (`data-said`, read out through the stylesheet), not by its colour alone.
 * A long one scrolls, so it takes the keyboard's focus (the arrow keys then
 * scroll it) and is a named group for screen readers.
 */
export function DiffLines({ lines, label }: { lines: (DiffLine | FoldedLines)[]; label: string }) {
  return (
    <pre class="diff mono" role="group" aria-label={label} tabIndex={0}>
      {lines.map((line, index) =>
        line.kind === 'folded' ? (
          <div key={index} class="diff-line diff-folded">
            <span class="diff-mark" aria-hidden="true">
              ⋯
            </span>
            {t().diff.folded(line.count)}
          </div>
        ) : (
          <div
            key={index}
            class={`diff-line diff-${line.kind}`}
            data-said={line.kind === 'same' ? undefined : t().diff[line.kind]}
          >
            <span class="diff-mark" aria-hidden="true">
              {MARKS[line.kind]}
            </span>
            {line.text}
          </div>
        ),
      )}
    </pre>
  );
}
