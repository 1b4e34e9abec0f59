import { describe, expect, it } from 'vitest';
import { buildLetterhead, DEFAULT_PRINT_SETTINGS } from './letterhead';
import type { PrintModel, PrintRenderOptions } from './models';
import { invoiceModelFrom } from './model_builders';
import { rulerWidthMm } from './other_documents';
import { renderPrintDocument } from './renderer';
import {
  cardModel,
  invoiceLine,
  invoiceModel,
  LOGO,
  NO_LETTERHEAD,
  planModel,
  receiptModel,
  renderOptions,
  statementModel,
  TWO_LINE_PATIENT,
  twoLineInvoiceAnswer,
} from './test_models';

function page(model: PrintModel, overrides: Partial<PrintRenderOptions> = {}) {
  const html = renderPrintDocument(model, renderOptions(overrides));
  const doc = new DOMParser().parseFromString(html, 'text/html');
  const css = doc.getElementById('vx-print-css')?.textContent ?? '';
  const text = (doc.querySelector('main')?.textContent ?? '').replace(/\s+/g, ' ');
  return { html, doc, css, text };
}

const pageRule = (css: string) => /@page \{[^\n]*/.exec(css)?.[0] ?? '';

describe('the page', () => {
  it.each([
    ['ar', 'a4', { offsetTopMm: 0, offsetSideMm: 3, scalePct: 100 }, 'margin: 12mm 15mm 14mm 12mm'],
    ['en', 'a4', { offsetTopMm: 0, offsetSideMm: 3, scalePct: 100 }, 'margin: 12mm 12mm 14mm 15mm'],
    ['en', 'a4', { offsetTopMm: 0, offsetSideMm: -20, scalePct: 100 }, 'margin: 12mm 12mm 14mm 0mm'],
    ['ar', 'a5', { offsetTopMm: -20, offsetSideMm: 0, scalePct: 100 }, 'margin: 0mm 9mm 11mm 9mm'],
  ] as const)('%s %s with %o has the page rule %s', (lang, paper, adjust, margins) => {
    const { css, doc } = page(invoiceModel(), { lang, paper, adjust });
    expect(pageRule(css)).toContain(margins);
    expect(doc.documentElement.getAttribute('dir')).toBe(lang === 'ar' ? 'rtl' : 'ltr');
    expect(doc.querySelector('main')?.getAttribute('data-paper')).toBe(paper);
  });

  it('numbers the pages of fixed papers, puts a numbered document at the top of the end side, and leaves the roll, card and test page bare', () => {
    const ar = pageRule(page(invoiceModel(), { lang: 'ar', digits: 'arab' }).css);
    expect(ar).toContain(
      '@bottom-center { content: "صفحة" " " counter(page, arabic-indic) " / " counter(pages, arabic-indic)',
    );
    expect(ar).toContain('@top-left { content: "R-0042"');
    expect(pageRule(page(receiptModel()).css)).toContain('@top-right { content: "P-0007"');
    const roll = pageRule(page(invoiceModel(), { paper: 'thermal80' }).css);
    expect(roll).toContain('size: 80mm 297mm');
    expect(roll).not.toContain('counter(page');
    expect(roll).not.toContain('@top');
    expect(pageRule(page(cardModel(1), { paper: 'a6' }).css)).not.toContain('counter(page');
    expect(pageRule(page({ kind: 'test', printer: null, printedAt: 0 }).css)).not.toContain('counter(page');
    expect(pageRule(page(statementModel()).css)).not.toContain('@top');
  });

  it('keeps a hostile document number inside its CSS string and its element', () => {
    const { css, doc } = page(invoiceModel({ number: 'R-1"; } </style><b>x' }));
    expect(pageRule(css)).toContain('content: "R-1; } \\3c /style>\\3c b>x"');
    expect(doc.querySelectorAll('style')).toHaveLength(1);
    expect(doc.querySelector('main b')).toBeNull();
  });

  it('zooms the document by the scale and widens it by the inverse', () => {
    const { css } = page(invoiceModel(), { adjust: { offsetTopMm: 0, offsetSideMm: 0, scalePct: 50 } });
    expect(css).toContain('main.doc { position: relative; zoom: 0.5; width: 372mm; }');
  });
});

describe('letterhead and footer', () => {
  const settings = DEFAULT_PRINT_SETTINGS;
  const profile = {
    nameAr: 'عيادة النور',
    nameEn: 'Al Noor Clinic',
    addressAr: null,
    addressEn: ' 5 Nile St ',
    phones: ['0223456789', ' '],
    taxRegistrationNo: ' 123-456 ',
  };

  it('takes each line by its flag and the other language when one is empty', () => {
    expect(buildLetterhead('en', profile, { ...settings, showTaxNumber: true, footerAr: 'شكرًا لكم' }, LOGO)).toEqual({
      name: 'Al Noor Clinic',
      address: '5 Nile St',
      phones: ['0223456789'],
      taxNumber: '123-456',
      footer: 'شكرًا لكم',
      logo: LOGO,
    });
    const off = {
      ...settings,
      showLogo: false,
      showName: false,
      showAddress: false,
      showPhones: false,
      showFooter: false,
      footerEn: 'x',
    };
    expect(buildLetterhead('ar', profile, off, LOGO)).toEqual(NO_LETTERHEAD);
  });

  it('prints only a PNG data URL as the logo', () => {
    expect(buildLetterhead('ar', profile, settings, 'javascript:alert(1)').logo).toBeNull();
    expect(buildLetterhead('ar', profile, settings, 'data:image/svg+xml;base64,PHN2Zz4=').logo).toBeNull();
    const { doc } = page(invoiceModel(), { letterhead: { ...NO_LETTERHEAD, logo: `${LOGO}" onerror="alert(1)` } });
    const image = doc.querySelector('header.lh img');
    expect(image?.getAttribute('onerror')).toBeNull();
    expect(image?.getAttribute('src')).toBe(`${LOGO}" onerror="alert(1)`);
  });

  it.each([
    ['a4', false, true],
    ['a6', false, true],
    ['thermal80', false, false],
    ['thermal80', true, true],
  ] as const)('on %s with the roll logo %s shows the logo: %s', (paper, thermalLogo, shown) => {
    const { doc } = page(invoiceModel(), { paper, thermalLogo, letterhead: { ...NO_LETTERHEAD, logo: LOGO } });
    expect(doc.querySelector('header.lh img') !== null).toBe(shown);
  });

  it('prints nothing for a letterhead without lines or logo, and no footer block without a footer', () => {
    const { doc } = page(invoiceModel(), { letterhead: NO_LETTERHEAD });
    expect(doc.querySelector('header.lh')).toBeNull();
    expect(doc.querySelector('footer')).toBeNull();
  });

  it('prints markup of data as text and each footer line as a line', () => {
    const { doc } = page(invoiceModel({ patient: { name: '<b>Sara</b> & co', fileNumber: null, phone: null } }), {
      letterhead: { ...NO_LETTERHEAD, footer: 'Thank you\n<b>see you</b>' },
    });
    const footer = doc.querySelector('footer.footer');
    expect(footer?.querySelector('b')).toBeNull();
    expect(footer?.querySelectorAll('br')).toHaveLength(1);
    expect(footer?.textContent).toBe('Thank you<b>see you</b>');
    expect(doc.querySelector('.patient b')).toBeNull();
    expect(doc.querySelector('.patient')?.textContent).toContain('<b>Sara</b> & co');
  });
});

describe('the invoice', () => {
  it.each([
    ['en', 'Invoice draft', 'DRAFT — NOT AN INVOICE'],
    ['ar', 'مسودة فاتورة', 'مسودة — ليست فاتورة'],
  ] as const)('a draft in %s is titled %s, has no number and shows its creation day', (lang, title, stamp) => {
    const { doc, css, text } = page(invoiceModel({ number: null, status: 'draft', issuedAt: null, balance: null }), {
      lang,
    });
    expect(doc.querySelector('h1')?.textContent).toBe(title);
    expect(doc.title).toBe(title);
    expect(doc.querySelector('.stamp.draft')?.textContent).toBe(stamp);
    expect(pageRule(css)).not.toContain('@top');
    const rows = [...doc.querySelectorAll('.meta .row .k')].map((node) => node.textContent);
    expect(rows).toEqual([lang === 'ar' ? 'تاريخ الإصدار' : 'Issued']);
    expect(doc.querySelector('.meta .row .v')?.textContent).toBe(lang === 'ar' ? '27‏/02‏/2025' : '27 Feb 2025');
    expect(text).not.toContain('Remaining');
  });

  it.each([
    ['plain lines', [invoiceLine()], 0, 0, 5],
    [
      'a discounted line',
      [invoiceLine(), invoiceLine({ discountPt: 5_000, discountPctBp: 1_250, amountPt: 35_000 })],
      0,
      0,
      6,
    ],
    ['VAT', [invoiceLine({ discountPt: 5_000, amountPt: 35_000 }), invoiceLine({ vatExempt: true })], 1_400, 4_900, 7],
  ] as const)('with %s has its columns', (_, lines, vatRateBp, vatPt, columns) => {
    const { doc, text } = page(invoiceModel({ lines: [...lines], vatRateBp, vatPt }));
    expect(doc.querySelectorAll('table.items th')).toHaveLength(columns);
    if (columns === 6) expect(text).toContain('12.5%');
    if (columns === 7) {
      expect(text).toContain('VAT 14%');
      expect(text).toContain('Exempt');
    }
  });

  it('stacks the lines on compact papers', () => {
    const { doc } = page(invoiceModel({ lines: [invoiceLine({ detail: 'Tooth 16 · MO' })] }), { paper: 'thermal80' });
    expect(doc.querySelector('table.items')).toBeNull();
    expect(doc.querySelector('.group .detail')?.textContent).toBe('Tooth 16 · MO · 1 × 400.00');
  });

  it('shows the status line alone when the bucket was charged the invoice total, else the balance box', () => {
    const alone = page(invoiceModel());
    expect(alone.doc.querySelector('.balance-box')).toBeNull();
    expect(alone.doc.querySelector('.status')?.textContent).toBe('Remaining: EGP 700.00');
    const box = page(invoiceModel({ balance: { chargedPt: 150_000, paidPt: 150_000, remainingPt: 0 } }));
    expect(box.doc.querySelector('.balance-box h2')?.textContent).toBe('Balance of this visit / plan');
    expect(box.doc.querySelector('.balance-box .status.paid')?.textContent).toBe('Fully paid');
    expect(
      page(
        invoiceModel({ status: 'void', voidedAt: Date.UTC(2025, 2, 3), voidReason: 'Wrong patient' }),
      ).doc.querySelector('.status'),
    ).toBeNull();
  });

  it.each([
    ['en', 'latn', 'R-0042', 'EGP 1,000.00'],
    ['ar', 'latn', 'R-0042', '1,000.00 ج.م'],
    ['ar', 'arab', 'R-٠٠٤٢', '١٬٠٠٠٫٠٠ ج.م'],
  ] as const)('in %s with %s digits prints %s and %s', (lang, digits, number, total) => {
    const { doc } = page(invoiceModel(), { lang, digits });
    const values = [...doc.querySelectorAll('bdi[dir="ltr"]')].map((node) => node.textContent);
    expect(values).toContain(number);
    expect(values).toContain(total);
    expect(doc.querySelector('.titles .v bdi')?.getAttribute('class')).toBe('n');
  });

  it('prints the void notice, the reissue notice, a negative amount and the copy mark', () => {
    const { doc, text } = page(
      invoiceModel({
        status: 'void',
        voidedAt: Date.UTC(2025, 2, 3, 10),
        voidReason: 'Wrong <patient>',
        reissueOfNumber: 'R-0040',
        invoiceDiscountPt: 1_234_500,
        invoiceDiscountReason: 'Staff',
      }),
      { copy: true },
    );
    expect(doc.querySelector('.stamp')?.textContent).toBe('VOID');
    expect(text).toContain('Voided on 3 Mar 2025: Wrong <patient>');
    expect(text).toContain('Replaces voided invoice R-0040');
    expect(text).toContain('Invoice discount — Staff-12,345.00');
    expect(doc.querySelector('h1 .copy')?.textContent).toBe('COPY');
  });
});

describe('the other documents', () => {
  it('prints a receipt with its reversed stamp and reference', () => {
    const { doc, text } = page(receiptModel({ reversed: true, reference: 'TX-99' }), { lang: 'ar' });
    expect(doc.querySelector('.stamp')?.textContent).toBe('معكوسة');
    expect(doc.querySelector('.totals .grand')?.textContent).toBe('المبلغ المستلم1,000.00 ج.م');
    expect(text).toContain('خطة العلاج: خطة بدون عنوان');
    expect(text).toContain('TX-99');
  });

  it.each(['a4', 'thermal80'] as const)(
    'prints the invoice on %s as the screen shows it, every total the sum of the figures above it',
    (paper) => {
      const answer = twoLineInvoiceAnswer();
      const model = invoiceModelFrom(answer, TWO_LINE_PATIENT, null, null, 'en', 'latn');
      const { doc } = page(model, { lang: 'en', paper });
      const money = (text: string) => Math.round(Number(text.replace(/[^\d.-]/g, '').replace(/^(.*)-/, '-$1')) * 100);
      const totals = [...doc.querySelectorAll('.totals .t')].map(
        (row) => [row.children[0].textContent ?? '', money(row.children[1].textContent ?? '')] as const,
      );
      expect(totals.map(([label]) => label)).toEqual([
        'Subtotal',
        'Line discounts',
        'Invoice discount',
        'VAT 14%',
        'Total',
      ]);
      const [subtotal, lineDiscounts, invoiceDiscount, vat, total] = totals.map(([, value]) => value);
      // The screen's figures: the lines' discount, VAT and line total columns and its totals panel.
      const discounts = answer.lines.map((line) => -(line.discountPt + line.sharePt));
      const vats = answer.lines.map((line) => line.vatPt);
      const amounts = answer.lines.map((line) => line.lineTotalPt);
      expect([discounts, vats, amounts]).toEqual([
        [-11_529, -971],
        [9_586, 2_664],
        [78_057, 21_693],
      ]);
      if (paper === 'a4') {
        const cells = [...doc.querySelectorAll('table.items tbody tr')].map((row) =>
          [...row.querySelectorAll('td')].map((cell) => cell.textContent ?? ''),
        );
        expect(cells.map((row) => money(row.at(-3)!))).toEqual(discounts);
        expect(cells.map((row) => money(row.at(-2)!))).toEqual(vats);
        expect(cells.map((row) => money(row.at(-1)!))).toEqual(amounts);
      } else {
        expect(
          [...doc.querySelectorAll('.group .first span:last-child')].map((node) => money(node.textContent ?? '')),
        ).toEqual(amounts);
      }
      const sum = (values: number[]) => values.reduce((a, b) => a + b, 0);
      expect(subtotal).toBe(sum(answer.lines.map((line) => line.qty * line.unitPricePt)));
      expect(lineDiscounts + invoiceDiscount).toBe(sum(discounts));
      expect(vat).toBe(sum(vats));
      expect(total).toBe(sum(amounts));
      expect([subtotal, lineDiscounts, invoiceDiscount, vat, total]).toEqual([
        answer.subtotalPt,
        -8_000,
        -answer.invoiceDiscountPt,
        answer.vatPt,
        answer.totalPt,
      ]);
    },
  );

  it('prints a reversal under its own title, naming the receipt it reverses, with the amount negative', () => {
    const { doc, text } = page(receiptModel({ isReversal: true, reversesNumber: 'P-0006', amountPt: -100_000 }), {
      lang: 'en',
    });
    expect(doc.querySelector('h1')?.textContent).toBe('Payment reversal');
    expect(text).toContain('Reverses receipt P-0006');
    expect(doc.querySelector('.totals .grand')?.textContent).toMatch(/^Amount received.*-.*1,000\.00/);
  });

  it.each([
    ['a negative closing with charges', 0, 100_000, -20_000, 'Fully paid'],
    ['a negative closing with no charges', 0, 0, -20_000, null],
    ['a balance still owed', 10_000, 100_000, 70_000, 'Remaining: EGP 700.00'],
  ] as const)('a statement with %s prints its status line', (_, openingPt, totalChargedPt, closingPt, status) => {
    const { doc } = page(statementModel({ openingPt, totalChargedPt, closingPt, from: '2025-03-01' }));
    expect(doc.querySelector('.status')?.textContent ?? null).toBe(status);
    expect(doc.querySelector('.meta .v')?.textContent).toBe('From 1 Mar 2025');
    expect(doc.querySelector('.totals .grand')?.textContent).toContain(`EGP ${closingPt < 0 ? '-200.00' : '700.00'}`);
  });

  it('prints a plan of two phases and loose items in three blocks, the last "Other items"', () => {
    const item = {
      description: 'Filling',
      detail: null,
      qty: 1,
      unitPricePt: 50_000,
      totalPt: 50_000,
      status: 'declined' as const,
    };
    const { doc } = page(
      planModel({
        phases: [
          { name: 'Phase A', items: [item], totalPt: 50_000 },
          { name: 'Phase B', items: [item], totalPt: 50_000 },
          { name: null, items: [item], totalPt: 50_000 },
        ],
      }),
    );
    expect([...doc.querySelectorAll('h2.phase')].map((node) => node.textContent)).toEqual([
      'Phase A',
      'Phase B',
      'Other items',
    ]);
    expect(doc.querySelectorAll('section.phase .totals')).toHaveLength(3);
    expect(doc.querySelector('.struck')?.textContent).toBe('Filling');
    const single = page(planModel());
    expect(single.doc.querySelector('h2.phase')).toBeNull();
    expect(single.doc.querySelector('section.phase .totals')).toBeNull();
    expect(single.doc.querySelector('h1')?.textContent).toBe('Treatment plan: Upper work');
  });

  it.each([
    [5, 3, 'Your next appointments'],
    [1, 1, 'Your next appointment'],
    [0, 0, 'Your next appointment'],
  ])('a card of %i appointments shows %i boxes under %s', (count, boxes, heading) => {
    const { doc, text } = page(cardModel(count), { paper: 'a6', copy: count === 5 });
    expect(doc.querySelector('h1 .copy')?.textContent ?? null).toBe(count === 5 ? 'COPY' : null);
    expect(doc.querySelectorAll('.appt')).toHaveLength(boxes);
    expect(doc.querySelector('h2')?.textContent).toBe(heading);
    expect(text).not.toContain('File no.');
    expect(text).toContain(count === 0 ? 'No upcoming appointments.' : 'For changes call 0223456789');
    expect(doc.querySelector('footer')).toBeNull();
  });

  it.each([
    ['a4', 186],
    ['a5', 130],
    ['a6', 91],
    ['thermal80', 72],
  ] as const)('the test page on %s has a ruler of %i mm', (paper, width) => {
    expect(rulerWidthMm(paper)).toBe(width);
    const { doc } = page({ kind: 'test', printer: 'quillora-test', printedAt: Date.UTC(2025, 2, 1) }, { paper });
    expect(doc.querySelector('.ruler')?.getAttribute('style')).toBe(`width:${width}mm`);
    expect(doc.querySelectorAll('.ruler .cmn')).toHaveLength(Math.floor(width / 10) + 1);
    expect(doc.querySelectorAll('.corner')).toHaveLength(4);
    expect(doc.querySelector('.widthbox')?.textContent).toBe(
      `This box should be exactly ${width} mm wide and fully visible.`,
    );
  });
});
