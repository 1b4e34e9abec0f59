// PdfPreview: the pages of a preview PDF drawn one after another into
// canvases sized from the device pixel ratio. Replacing or removing the
// component stops the drawing and releases the document; a page that fails
// to draw leaves what was drawn.
import workerUrl from 'pdfjs-dist/build/pdf.worker.min.mjs?url';
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';

// The library loads with the first preview, not with the layout.
async function pdfLibrary() {
  const pdfjs = await import('pdfjs-dist');
  pdfjs.GlobalWorkerOptions.workerSrc = workerUrl;
  return pdfjs;
}

export function base64Bytes(text: string): Uint8Array {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let index = 0; index < binary.length; index += 1) bytes[index] = binary.charCodeAt(index);
  return bytes;
}

// `onDrawn` is told once the first page is drawn, or the drawing has stopped
// short, so that the dialog can stop showing the preview as being prepared.
export function PdfPreview({ pdf, onDrawn }: { pdf: string; onDrawn?: () => void }) {
  const { t } = useTranslation();
  const holder = useRef<HTMLDivElement>(null);
  const [pages, setPages] = useState<number | null>(null);
  const drawn = useRef(onDrawn);
  drawn.current = onDrawn;
  useEffect(() => {
    let stopped = false;
    let task: { promise: Promise<import('pdfjs-dist').PDFDocumentProxy>; destroy(): Promise<void> } | null = null;
    void (async () => {
      try {
        const pdfjs = await pdfLibrary();
        if (stopped) return;
        task = pdfjs.getDocument({ data: base64Bytes(pdf), isEvalSupported: false });
        const document = await task.promise;
        if (stopped) return;
        setPages(document.numPages);
        const target = holder.current;
        if (!target) return;
        target.replaceChildren();
        const width = Math.max((target.clientWidth || 0) - 32, 200);
        const ratio = window.devicePixelRatio || 1;
        for (let n = 1; n <= document.numPages && !stopped; n += 1) {
          const page = await document.getPage(n);
          if (stopped) return;
          const viewport = page.getViewport({ scale: (width / page.getViewport({ scale: 1 }).width) * ratio });
          const canvas = window.document.createElement('canvas');
          canvas.width = Math.floor(viewport.width);
          canvas.height = Math.floor(viewport.height);
          canvas.style.width = `${Math.floor(viewport.width / ratio)}px`;
          canvas.className = 'mx-auto mb-3 block bg-white shadow';
          canvas.setAttribute('dir', 'ltr');
          canvas.setAttribute('role', 'img');
          canvas.setAttribute('aria-label', t('print.pageOf', { n, count: document.numPages }));
          target.appendChild(canvas);
          await page.render({ canvas, viewport }).promise;
          if (n === 1 && !stopped) drawn.current?.();
        }
      } catch {
        // What was drawn stays.
      }
      if (!stopped) drawn.current?.();
    })();
    return () => {
      stopped = true;
      void task?.destroy();
    };
  }, [pdf, t]);
  return (
    <div className="w-full" data-pdf-preview="">
      <div ref={holder} />
      {pages !== null && (
        <div className="pb-2 text-center text-sm text-slate-600">{t('print.pages', { count: pages })}</div>
      )}
    </div>
  );
}
