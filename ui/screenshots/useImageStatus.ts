// Whether an image has loaded, per address: set ready only once the image is
// decoded, so its natural size is known before anything is laid over it.
import { useCallback, useState, type SyntheticEvent } from 'react';

export type ImageStatus = { state: 'loading' } | { state: 'ready'; w: number; h: number } | { state: 'error' };

export function useImageStatus(url: string) {
  const [status, setStatus] = useState<{ url: string; result: ImageStatus }>({ url, result: { state: 'loading' } });
  // A new address starts over as loading.
  const result: ImageStatus = status.url === url ? status.result : { state: 'loading' };

  const onLoad = useCallback(
    (e: SyntheticEvent<HTMLImageElement>) => {
      const img = e.currentTarget;
      void img
        .decode()
        .catch(() => undefined)
        .then(() => {
          if (!img.isConnected) return;
          const w = img.naturalWidth;
          const h = img.naturalHeight;
          setStatus({ url, result: w > 0 && h > 0 ? { state: 'ready', w, h } : { state: 'error' } });
        });
    },
    [url],
  );
  const onError = useCallback(() => setStatus({ url, result: { state: 'error' } }), [url]);
  return { result, onLoad, onError };
}
