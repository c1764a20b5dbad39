import { X } from 'lucide-preact';
import { IconButton } from './IconButton';

interface BannerProps {
  tone: 'error' | 'success';
  text: string;
  onClose: () => void;
}

/** One line of text with a close button; long texts wrap anywhere. */
export function Banner({ tone, text, onClose }: BannerProps) {
  return (
    <div class={`banner banner-${tone}`} role={tone === 'error' ? 'alert' : 'status'}>
      <span class="banner-text">{text}</span>
      <IconButton label="关闭" onClick={onClose}>
        <X size={16} />
      </IconButton>
    </div>
  );
}
