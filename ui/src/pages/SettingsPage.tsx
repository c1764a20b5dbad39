import type { ComponentChildren } from 'preact';
import { History, LogOut, Moon, Sun } from 'lucide-preact';
import { PageHeader } from '../components/PageHeader';
import { GATEWAY_ORIGIN } from '../config';
import type { PageProps } from './pageProps';

function Row({ title, children }: { title: string; children: ComponentChildren }) {
  return (
    <div class="settings-row">
      <div class="settings-title">{title}</div>
      <div class="settings-content">{children}</div>
    </div>
  );
}

/** Theme, read-only facts about the application, and sign-out. */
export function SettingsPage({ store, state }: PageProps) {
  return (
    <div class="page">
      <PageHeader title="设置" />
      <section class="settings">
        <Row title="主题">
          <div class="segmented" role="group" aria-label="主题">
            <button
              type="button"
              class={state.theme === 'light' ? 'segment active' : 'segment'}
              aria-label="浅色主题"
              title="浅色主题"
              aria-pressed={state.theme === 'light'}
              onClick={() => store.setTheme('light')}
            >
              <Sun size={16} />
            </button>
            <button
              type="button"
              class={state.theme === 'dark' ? 'segment active' : 'segment'}
              aria-label="深色主题"
              title="深色主题"
              aria-pressed={state.theme === 'dark'}
              onClick={() => store.setTheme('dark')}
            >
              <Moon size={16} />
            </button>
          </div>
        </Row>
        <Row title="服务地址">
          <span class="mono">{GATEWAY_ORIGIN}</span>
        </Row>
        <Row title="安全存储">
          <strong>系统凭据库</strong>
          <div class="muted">JWT 不写入浏览器存储或本地数据库</div>
        </Row>
        <Row title="配置备份">
          <div class="settings-split">
            <div>
              <strong>自动备份</strong>
              <div class="muted">覆盖 AI 工具配置前保留原文件</div>
            </div>
            <button
              type="button"
              class="button"
              onClick={() => void store.configuration.openBackups()}
            >
              <History size={16} />
              查看备份
            </button>
          </div>
        </Row>
        <Row title="应用版本">0.1.0 MVP</Row>
        <Row title="当前账户">
          <button
            type="button"
            class="button button-danger"
            onClick={() => void store.session.signOut()}
          >
            <LogOut size={16} />
            退出登录
          </button>
        </Row>
      </section>
    </div>
  );
}
