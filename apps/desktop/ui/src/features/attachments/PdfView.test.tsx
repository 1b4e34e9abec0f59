import { render, waitFor } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { PdfView } from './PdfView';

// pdf.js needs a real canvas; a stand-in document of one page is enough to
// see where its canvas goes.
vi.mock('pdfjs-dist', () => ({
  GlobalWorkerOptions: {},
  getDocument: () => ({
    promise: Promise.resolve({
      numPages: 1,
      getPage: async () => ({
        getViewport: () => ({ width: 100, height: 140 }),
        render: () => ({ promise: Promise.resolve() }),
      }),
    }),
    destroy: () => Promise.resolve(),
  }),
}));
vi.mock('pdfjs-dist/build/pdf.worker.min.mjs?url', () => ({ default: '' }));

describe('the PDF view', () => {
  it('draws its pages left to right inside a right-to-left page', async () => {
    document.documentElement.dir = 'rtl';
    try {
      const { container } = render(<PdfView bytes={new Uint8Array([1])} title="Report" onError={vi.fn()} />);
      await waitFor(() => expect(container.querySelector('canvas')).toBeTruthy());
      expect(container.querySelector('canvas')!.closest('[dir]')!.getAttribute('dir')).toBe('ltr');
    } finally {
      document.documentElement.dir = 'ltr';
    }
  });
});
