import type { ComponentChildren, ComponentProps } from 'preact';
import { useEffect, useState } from 'preact/hooks';
import { errorText } from '../api';
import type { PageProps } from './pageProps';

type DeferredViews = typeof import('./deferred');
/** The chunk's views that take the page's props (it also holds the tooltips and a tool's menu). */
type DeferredViewName = Exclude<keyof DeferredViews, 'installTooltips' | 'ToolMenu'>;

let views: DeferredViews | undefined;
let loading: Promise<DeferredViews> | undefined;

/** The chunk of the deferred views, fetched once (again after a failure). */
export function loadDeferredViews(): Promise<DeferredViews> {
  loading ??= import('./deferred').then(
    (loaded) => (views = loaded),
    (failure: unknown) => {
      loading = undefined;
      throw failure;
    },
  );
  return loading;
}

/**
 * The chunk of the deferred views for a component: there from the first
 * render when it already is, else asked for and there once it arrives; the
 * failure's text if it cannot be loaded.
 */
function useDeferredViews(): { loaded: DeferredViews | undefined; failure: string } {
  const [loaded, setLoaded] = useState(views);
  const [failure, setFailure] = useState('');
  useEffect(() => {
    if (loaded) return;
    let live = true;
    loadDeferredViews().then(
      (chunk) => live && setLoaded(chunk),
      (reason: unknown) => live && setFailure(errorText(reason)),
    );
    return () => {
      live = false;
    };
  }, [loaded]);
  return { loaded, failure };
}

/**
 * One of the deferred views, rendered once its chunk is there (at once when
 * it already is); until then `placeholder`, and the failure's text if the
 * chunk cannot be loaded.
 */
export function DeferredView({
  view,
  placeholder,
  ...props
}: PageProps & { view: DeferredViewName; placeholder: ComponentChildren }) {
  const { loaded, failure } = useDeferredViews();
  if (!loaded) {
    return (
      <>
        {placeholder}
        {failure ? (
          <p class="error-line" role="alert">
            {failure}
          </p>
        ) : null}
      </>
    );
  }
  const View = loaded[view];
  return <View {...props} />;
}

/**
 * A tool's open more menu (ToolMenu), shown once the chunk is there: at once
 * when it already is, as it arrives otherwise.
 */
export function DeferredToolMenu(props: ComponentProps<DeferredViews['ToolMenu']>) {
  const { loaded } = useDeferredViews();
  if (!loaded) return null;
  const { ToolMenu } = loaded;
  return <ToolMenu {...props} />;
}
