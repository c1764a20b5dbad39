import { useEffect, useRef, useState } from 'preact/hooks';
import { LoaderCircle, LogIn, Moon, Shield, Sun } from 'lucide-preact';
import { errorText, hasBridge, invoke, listen, type Unlisten } from '../bridge';
import { BrandMark } from '../components/BrandMark';
import { IconButton } from '../components/IconButton';
import { isObject } from '../answers';
import type { AppStore } from '../store';
import type { Theme } from '../theme';

export const OAUTH_COMPLETED = 'oauth://completed';

interface Props {
  store: AppStore;
  theme: Theme;
}

export function SignInScreen({ store, theme }: Props) {
  const [waiting, setWaiting] = useState(false);
  const [signInError, setSignInError] = useState('');
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    // The browser reports the end of its sign-in through one event.
    const onCompleted = async (payload: unknown) => {
      setWaiting(false);
      const event = isObject(payload) ? payload : {};
      if (event.success !== true) {
        const reported = event.error;
        setSignInError(
          reported === null || reported === undefined || reported === ''
            ? '浏览器登录未完成'
            : errorText(reported),
        );
        return;
      }
      let user: unknown = event.user;
      if (user === null || user === undefined) {
        try {
          user = await invoke('restore_session');
        } catch (failure) {
          if (mounted.current) setSignInError(errorText(failure));
          return;
        }
      }
      if (isObject(user)) {
        await store.enterReady(user);
      } else if (mounted.current) {
        setSignInError('登录已完成，但无法读取账户资料');
      }
    };

    let unlisten: Unlisten | undefined;
    let disposed = false;
    if (hasBridge()) {
      listen(OAUTH_COMPLETED, (payload) => void onCompleted(payload)).then(
        (stop) => {
          if (disposed) stop();
          else unlisten = stop;
        },
        (failure: unknown) => {
          if (!disposed) setSignInError(errorText(failure));
        },
      );
    }
    return () => {
      disposed = true;
      mounted.current = false;
      unlisten?.();
    };
  }, [store]);

  const startLogin = async () => {
    setWaiting(true);
    setSignInError('');
    try {
      await invoke('start_browser_login');
    } catch (failure) {
      setWaiting(false);
      setSignInError(errorText(failure));
    }
  };

  const cancelLogin = async () => {
    try {
      await invoke('cancel_browser_login');
    } catch (failure) {
      setSignInError(errorText(failure));
    } finally {
      setWaiting(false);
    }
  };

  return (
    <main class="signin-screen">
      <IconButton
        class="theme-toggle"
        label="切换主题"
        onClick={() => store.setTheme(theme === 'dark' ? 'light' : 'dark')}
      >
        {theme === 'dark' ? <Sun size={18} /> : <Moon size={18} />}
      </IconButton>
      <section class="signin-panel">
        <BrandMark large />
        <h1 class="signin-heading">登录 VELMAR 工具箱</h1>
        <p class="signin-line">账户、密钥与 AI 工具统一管理</p>
        <button
          type="button"
          class="button button-primary button-block"
          disabled={waiting}
          onClick={() => void startLogin()}
        >
          {waiting ? <LoaderCircle class="spin" size={16} /> : <LogIn size={16} />}
          {waiting ? '等待浏览器授权' : '浏览器快捷登录'}
        </button>
        {waiting ? (
          <button type="button" class="button button-block" onClick={() => void cancelLogin()}>
            取消
          </button>
        ) : null}
        {signInError ? (
          <p class="signin-error" role="alert">
            {signInError}
          </p>
        ) : null}
        <p class="signin-note">
          <Shield size={14} />
          Token 仅保存到系统凭据库
        </p>
      </section>
    </main>
  );
}
