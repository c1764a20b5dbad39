import { LoaderCircle } from 'lucide-preact';

export function LoadingScreen() {
  return (
    <main class="center-screen" aria-busy="true">
      <LoaderCircle class="spin center-icon" size={32} />
      <p>正在读取安全会话</p>
    </main>
  );
}
