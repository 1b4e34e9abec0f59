// The sample invoice of the print settings preview, in the preview language.
import type { InvoiceModel, PrintLanguage } from './models';

export function sampleInvoice(lang: PrintLanguage, now: number): InvoiceModel {
  const arabic = lang === 'ar';
  const line = { qty: 1, discountPt: 0, discountPctBp: null, vatPt: 0, vatExempt: false };
  return {
    kind: 'invoice',
    number: 'R-0042',
    status: 'issued',
    issuedAt: now,
    createdAt: now,
    voidedAt: null,
    voidReason: null,
    reissueOfNumber: null,
    patient: { name: arabic ? 'سارة محمود علي' : 'Sara Mahmoud Ali', fileNumber: 1024, phone: '01001234567' },
    appliesTo: { kind: 'visit', date: new Date(now).toISOString().slice(0, 10) },
    lines: [
      { ...line, description: arabic ? 'حشو كومبوزيت' : 'Composite filling', detail: arabic ? 'سن ١٦ · MO' : 'Tooth 16 · MO', unitPricePt: 80_000, amountPt: 80_000 },
      { ...line, description: arabic ? 'تنظيف جير' : 'Scaling', detail: null, unitPricePt: 40_000, amountPt: 40_000 },
    ],
    subtotalPt: 120_000,
    lineDiscountsPt: 0,
    invoiceDiscountPt: 0,
    invoiceDiscountPctBp: null,
    invoiceDiscountReason: null,
    vatRateBp: 0,
    vatPt: 0,
    totalPt: 120_000,
    balance: { chargedPt: 120_000, paidPt: 50_000, remainingPt: 70_000 },
    notes: null,
  };
}

// CSSRule.FONT_FACE_RULE, which every engine (and jsdom) numbers so.
const FONT_FACE_RULE = 5;

// The faces found in a document's style sheets, until it has others: the
// preview asks again at each change of its frame, and the text of each of
// the interface's thousands of rules is costly to make.
const foundFaces = new WeakMap<Document, { sheets: number; faces: string }>();

// The interface's own font faces, from the style sheets that can be read.
export function interfaceFontFaces(doc: Document): string {
  const sheets = doc.styleSheets.length;
  const found = foundFaces.get(doc);
  if (found && found.sheets === sheets) return found.faces;
  const rules: string[] = [];
  let unread = false;
  for (const sheet of Array.from(doc.styleSheets)) {
    let list: CSSRuleList;
    try {
      list = sheet.cssRules;
    } catch {
      unread = true;
      continue;
    }
    // The kind is read before any rule's text: only the faces' is made.
    for (const rule of Array.from(list)) if (rule.type === FONT_FACE_RULE) rules.push(rule.cssText);
  }
  const faces = rules.join('\n');
  // A sheet that could not be read yet may be readable later.
  if (!unread) foundFaces.set(doc, { sheets, faces });
  return faces;
}

// The rendered page made a screen page: the fonts, a grey ground and the
// sheet on white, shrunk by `fit` (at most 1) so that it fits the frame.
export function previewPage(html: string, fontFaces: string, roll: boolean, fit = 1): string {
  const frame = [
    fontFaces,
    'html, body { background: #e9edf0; }',
    'body { padding: 16px; }',
    `main.doc { background: #fff; margin: 0 auto; padding: ${roll ? '3mm 4mm' : '10mm'}; box-shadow: 0 1px 4px rgba(0,0,0,.2); }`,
    fit < 1 ? `body { zoom: ${Number(fit.toFixed(3))}; }` : '',
  ].join('\n');
  return html.replace('</head>', `<style>${frame}</style></head>`);
}

const PX_PER_MM = 96 / 25.4;

// The zoom at which a sheet of the paper's width, its preview padding and the
// page's own padding fit a frame of that many CSS pixels.
export function previewFit(frameWidthPx: number, paperWidthMm: number): number {
  if (frameWidthPx <= 0) return 1;
  const needed = paperWidthMm * PX_PER_MM + 32 + 20;
  return Math.min(1, frameWidthPx / needed);
}
