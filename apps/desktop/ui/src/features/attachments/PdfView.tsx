// A PDF drawn page by page into canvases with pdf.js, never in the browser's
// own PDF frame. The worker comes from the carried assets and the library's
// script evaluation is off, as the page's security policy asks.
import * as pdfjs from 'pdfjs-dist';
import workerUrl from 'pdfjs-dist/build/pdf.worker.min.mjs?url';
import { useEffect, useRef, useState } from 'react';
import { Spinner } from '../../shared/ui/Spinner';

pdfjs.GlobalWorkerOptions.workerSrc = workerUrl;

export function PdfView({
  bytes,
  title,
  onError,
}: {
  bytes: Uint8Array;
  title: string;
  onError: (failure: unknown) => void;
}) {
  const holder = useRef<HTMLDivElement>(null);
  const [loading, setLoading] = useState(true);
  useEffect(() => {
    let cancelled = false;
    // pdf.js takes ownership of the buffer it is given; the cached bytes stay whole.
    const task = pdfjs.getDocument({ data: bytes.slice(), isEvalSupported: false });
    void (async () => {
      try {
        const document = await task.promise;
        const target = holder.current;
        if (!target || cancelled) return;
        target.replaceChildren();
        for (let n = 1; n <= document.numPages && !cancelled; n += 1) {
          const page = await document.getPage(n);
          const width = Math.max(320, target.clientWidth || 800);
          const scale = width / page.getViewport({ scale: 1 }).width;
          const viewport = page.getViewport({ scale: scale * (window.devicePixelRatio || 1) });
          const canvas = window.document.createElement('canvas');
          canvas.width = Math.floor(viewport.width);
          canvas.height = Math.floor(viewport.height);
          canvas.style.width = '100%';
          canvas.className = 'mb-3 bg-white shadow';
          target.appendChild(canvas);
          await page.render({ canvas, viewport }).promise;
        }
      } catch (failure) {
        if (!cancelled) onError(failure);
      } finally {
        if (!cancelled) setLoading(false);
      }
    })();
    return () => {
      cancelled = true;
      void task.destroy();
    };
  }, [bytes, onError]);
  return (
    <div role="document" aria-label={title} className="w-full">
      {loading && (
        <div className="flex justify-center p-8">
          <Spinner className="size-6" />
        </div>
      )}
      {/* A canvas draws its text in its inherited direction: pages are always left to right. */}
      <div ref={holder} dir="ltr" data-pdf-pages="" />
    </div>
  );
}
