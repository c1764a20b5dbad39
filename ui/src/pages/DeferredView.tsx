import type { ComponentChildren } from 'preact';
import { useEffect, useState } from 'preact/hooks';
import { errorText } from '../api';
import type { PageProps } from './pageProps';

type DeferredViews = typeof import('./deferred');
/** The chunk's views (it also holds the tooltips, which are no view). */
type DeferredViewName = Exclude<keyof DeferredViews, 'installTooltips'>;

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
 * One of the deferred views, rendered once its chunk is there (at once when
 * it already is); until then `placeholder`, and the failure's text if the
 * chunk cannot be loaded.
 */
export function DeferredView({
  view,
  placeholder,
  ...props
}: PageProps & { view: DeferredViewName; placeholder: ComponentChildren }) {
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
