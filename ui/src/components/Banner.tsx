import { X } from 'lucide-preact';
import { IconButton } from './IconButton';
import { t } from '../i18n';

interface BannerProps {
  tone: 'error' | 'success';
  text: string;
  onClose: () => void;
  /** A button after the text that acts on what the banner tells of. */
  action?: { label: string; disabled?: boolean; onClick: () => void };
}

/** One line of text with a close button; long texts wrap anywhere. */
export function Banner({ tone, text, onClose, action }: BannerProps) {
  return (
    <div class={`banner banner-${tone}`} role={tone === 'error' ? 'alert' : 'status'}>
      <span class="banner-text">{text}</span>
      {action ? (
        <button
          type="button"
          class="button banner-action"
          disabled={action.disabled}
          onClick={action.onClick}
        >
          {action.label}
        </button>
      ) : null}
      <IconButton label={t().common.close} onClick={onClose}>
        <X size={16} />
      </IconButton>
    </div>
  );
}
