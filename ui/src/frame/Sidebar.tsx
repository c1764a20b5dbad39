import { Cloud, Key, Settings, User as UserIcon } from 'lucide-preact';
import type { ComponentType } from 'preact';
import { BrandMark } from '../components/BrandMark';
import { accountDetail, accountName } from '../domain/account';
import { t, type Texts } from '../i18n';
import type { Page, User } from '../types';

const NAV: {
  page: Page;
  label: (texts: Texts['sidebar']) => string;
  icon: ComponentType<{ size?: number }>;
}[] = [
  { page: 'overview', label: (texts) => texts.overview, icon: Cloud },
  { page: 'keys', label: (texts) => texts.keys, icon: Key },
  { page: 'settings', label: (texts) => texts.settings, icon: Settings },
];

interface SidebarProps {
  page: Page;
  user: User | null;
  onNavigate: (page: Page) => void;
}

export function Sidebar({ page, user, onNavigate }: SidebarProps) {
  const texts = t();
  return (
    <aside class="sidebar">
      <div class="sidebar-brand">
        <BrandMark />
        <div>
          <div class="sidebar-brand-name">{texts.appName}</div>
          <div class="sidebar-brand-sub">{texts.sidebar.appSub}</div>
        </div>
      </div>
      <nav class="sidebar-nav" aria-label={texts.sidebar.navigation}>
        {NAV.map(({ page: target, label, icon: Icon }) => (
          <button
            key={target}
            type="button"
            class={target === page ? 'nav-button active' : 'nav-button'}
            aria-current={target === page ? 'page' : undefined}
            onClick={() => onNavigate(target)}
          >
            <Icon size={18} />
            <span>{label(texts.sidebar)}</span>
          </button>
        ))}
      </nav>
      <div class="sidebar-account">
        <div class="avatar">
          <UserIcon size={18} />
        </div>
        <div class="account-text">
          <div class="account-name">{accountName(user)}</div>
          <div class="account-detail">{accountDetail(user)}</div>
        </div>
      </div>
    </aside>
  );
}
