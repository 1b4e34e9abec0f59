// An object URL for shown bytes, typed by the record; revoked when the bytes
// or the type change and when the user of the URL goes away.
import { useEffect, useState } from 'react';

export function useObjectUrl(bytes: Uint8Array | undefined, mime: string, shown = true): string | null {
  const [url, setUrl] = useState<string | null>(null);
  useEffect(() => {
    if (!bytes || !shown) return;
    const next = URL.createObjectURL(new Blob([bytes as BlobPart], { type: mime }));
    setUrl(next);
    return () => {
      URL.revokeObjectURL(next);
      setUrl(null);
    };
  }, [bytes, mime, shown]);
  return url;
}
