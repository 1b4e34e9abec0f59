import { describe, expect, it } from 'vitest';
import { measurePrintHeight, pxToMm } from './measure';

function documentWith(pageCss: string | null, paper: string | null, heightPx: number) {
  const doc = document.implementation.createHTMLDocument('t');
  if (pageCss !== null) {
    const style = doc.createElement('style');
    style.id = 'vx-print-css';
    style.textContent = pageCss;
    doc.head.appendChild(style);
  }
  if (paper !== null) {
    const main = doc.createElement('main');
    main.setAttribute('data-paper', paper);
    main.getBoundingClientRect = () => ({ height: heightPx }) as DOMRect;
    doc.body.appendChild(main);
  }
  return doc;
}

const roll = (top: string, bottom: string) =>
  `@page { size: 80mm 297mm; margin: ${top}mm 4mm ${bottom}mm 4mm; } body { margin: 0 }`;

describe('measurePrintHeight', () => {
  it('gives the fixed papers without measuring or adding a page size', () => {
    for (const [paper, heightMm] of [
      ['a4', 297],
      ['a5', 210],
      ['a6', 148],
    ] as const) {
      const doc = documentWith(null, paper, 5000);
      expect(measurePrintHeight(doc, paper).heightMm).toBe(heightMm);
      expect(doc.getElementById('vx-roll')).toBeNull();
    }
  });

  it('measures a roll document and sets its page to that length', () => {
    const doc = documentWith(roll('2', '6'), 'thermal80', 400);
    expect(measurePrintHeight(doc, 'thermal80')).toEqual({ widthMm: 80, heightMm: 115 });
    expect(doc.getElementById('vx-roll')?.textContent).toBe('@page { size: 80mm 115mm; }');
    // Measuring again reuses the one roll style.
    measurePrintHeight(doc, 'thermal80');
    expect(doc.querySelectorAll('#vx-roll')).toHaveLength(1);
  });

  it('adds the margins of the page rule, or the table margins without one', () => {
    expect(measurePrintHeight(documentWith(roll('2', '6'), 'thermal80', 0), 'thermal80').heightMm).toBe(9);
    expect(measurePrintHeight(documentWith(null, 'thermal80', 0), 'thermal80').heightMm).toBe(9);
    expect(measurePrintHeight(documentWith(roll('7.5', '6'), 'thermal80', 0), 'thermal80').heightMm).toBe(15);
    expect(measurePrintHeight(documentWith(roll('2', '6'), 'thermal80', 96 / 25.4), 'thermal80').heightMm).toBe(10);
  });

  it('refuses a paper the table does not hold', () => {
    expect(() => measurePrintHeight(documentWith(null, 'letter', 0), 'letter')).toThrow('unknown paper');
  });

  it('converts CSS pixels to millimetres', () => {
    expect(pxToMm(96)).toBeCloseTo(25.4, 10);
    expect(pxToMm(400)).toBeCloseTo(105.8333, 3);
  });
});
