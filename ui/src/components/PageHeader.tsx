import type { ComponentChildren } from 'preact';

interface PageHeaderProps {
  title: string;
  action?: ComponentChildren;
}

/** The eyebrow line, the page title and an optional action on the right. */
export function PageHeader({ title, action }: PageHeaderProps) {
  return (
    <header class="page-header">
      <div>
        <div class="eyebrow">VELMAR</div>
        <h1 class="page-title">{title}</h1>
      </div>
      {action ? <div class="page-header-action">{action}</div> : null}
    </header>
  );
}
