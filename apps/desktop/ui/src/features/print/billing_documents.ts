// The invoice, the payment receipt and the account statement.
import { auto, escapeHtml, multiline } from './doc_format';
import {
  footerBlock,
  letterheadBlock,
  metaRow,
  notesBlock,
  patientBlock,
  stampBlock,
  statusLine,
  titleBlock,
  totalRow,
  type BlockContext,
} from './blocks';
import type { InvoiceLine, InvoiceModel, ReceiptModel, StatementModel, StatementRow } from './models';

const INVOICE_WIDTHS = {
  a5: { n: 6, qty: 8, unit: 15, discount: 13, vat: 12, amount: 16 },
  a4: { n: 5, qty: 7, unit: 13, discount: 12, vat: 11, amount: 14 },
};

function hasVat(model: InvoiceModel): boolean {
  return model.vatRateBp > 0 || model.vatPt > 0;
}

function discountCell(ctx: BlockContext, line: InvoiceLine): string {
  if (line.discountPt <= 0) return '';
  const pct = line.discountPctBp !== null ? `<div class="detail">${ctx.f.percent(line.discountPctBp)}</div>` : '';
  return `${ctx.f.money(-line.discountPt)}${pct}`;
}

function vatCell(ctx: BlockContext, line: InvoiceLine): string {
  return line.vatExempt ? `<span class="muted">${ctx.f.label('vatExemptShort')}</span>` : ctx.f.money(line.vatPt);
}

function invoiceTable(ctx: BlockContext, model: InvoiceModel): string {
  const { f } = ctx;
  const widths = INVOICE_WIDTHS[ctx.options.paper === 'a5' ? 'a5' : 'a4'];
  const discount = model.lines.some((line) => line.discountPt > 0);
  const vat = hasVat(model);
  const cols = [
    `<col style="width:${widths.n}%">`,
    '<col>',
    `<col style="width:${widths.qty}%">`,
    `<col style="width:${widths.unit}%">`,
  ];
  const head = [
    '<th class="c">#</th>',
    `<th>${f.label('description')}</th>`,
    `<th class="e">${f.label('qty')}</th>`,
    `<th class="e">${f.label('unitPrice')}</th>`,
  ];
  if (discount) {
    cols.push(`<col style="width:${widths.discount}%">`);
    head.push(`<th class="e">${f.label('discount')}</th>`);
  }
  if (vat) {
    cols.push(`<col style="width:${widths.vat}%">`);
    head.push(`<th class="e">${f.label('vat')}</th>`);
  }
  cols.push(`<col style="width:${widths.amount}%">`);
  head.push(`<th class="e">${f.label('amount')}</th>`);
  const rows = model.lines.map((line, index) => {
    const cells = [
      `<td class="c">${f.count(index + 1)}</td>`,
      `<td>${auto(line.description)}${line.detail ? `<div class="detail">${auto(line.detail)}</div>` : ''}</td>`,
      `<td class="e">${f.count(line.qty)}</td>`,
      `<td class="e">${f.money(line.unitPricePt)}</td>`,
    ];
    if (discount) cells.push(`<td class="e">${discountCell(ctx, line)}</td>`);
    if (vat) cells.push(`<td class="e">${vatCell(ctx, line)}</td>`);
    cells.push(`<td class="e">${f.money(line.amountPt)}</td>`);
    return `<tr>${cells.join('')}</tr>`;
  });
  return `<table class="items"><colgroup>${cols.join('')}</colgroup><thead><tr>${head.join('')}</tr></thead><tbody>${rows.join('')}</tbody></table>`;
}

function invoiceCompactLines(ctx: BlockContext, model: InvoiceModel): string {
  const { f } = ctx;
  const vat = hasVat(model);
  return model.lines
    .map((line) => {
      const second = [
        line.detail ? `${auto(line.detail)} · ` : '',
        `${f.count(line.qty)} × ${f.money(line.unitPricePt)}`,
        line.discountPt > 0 ? ` ${f.label('discount')} ${f.money(-line.discountPt)}` : '',
      ].join('');
      const third = vat
        ? `<div>${f.label('vat')} ${line.vatExempt ? f.label('vatExempt') : f.money(line.vatPt)}</div>`
        : '';
      return `<div class="group"><div class="first"><span>${auto(line.description)}</span><span>${f.money(line.amountPt)}</span></div><div class="detail">${second}</div>${third}</div>`;
    })
    .join('');
}

// The lines print as the invoice screen shows them (each discount with its
// share of the invoice discount, each amount with its VAT), so the totals
// add up from the printed figures: the subtotal is the quantities times the
// prices, the two discounts are the discount column's sum, the VAT is the
// VAT column's, and the total is the amount column's.
function invoiceTotals(ctx: BlockContext, model: InvoiceModel): string {
  const { f } = ctx;
  const printedSubtotal = model.lines.reduce((sum, line) => sum + line.qty * line.unitPricePt, 0);
  const rows = [totalRow(f.label('subtotal'), f.money(printedSubtotal))];
  if (model.lineDiscountsPt > 0) rows.push(totalRow(f.label('lineDiscounts'), f.money(-model.lineDiscountsPt)));
  if (model.invoiceDiscountPt > 0) {
    let label = f.label('invoiceDiscount');
    if (model.invoiceDiscountPctBp !== null) label += ` (${f.percent(model.invoiceDiscountPctBp)})`;
    if (model.invoiceDiscountReason?.trim()) label += ` — ${auto(model.invoiceDiscountReason)}`;
    rows.push(totalRow(label, f.money(-model.invoiceDiscountPt)));
  }
  if (hasVat(model))
    rows.push(totalRow(f.label('vatRate', { rate: f.percent(model.vatRateBp) }), f.money(model.vatPt)));
  rows.push(totalRow(f.label('totalDue'), f.moneyWithCurrency(model.totalPt), true));
  return `<section class="totals">${rows.join('')}</section>`;
}

function invoiceBalance(ctx: BlockContext, model: InvoiceModel): string {
  const balance = model.balance;
  if (model.status !== 'issued' || !balance) return '';
  const status = statusLine(ctx, balance.chargedPt, balance.remainingPt);
  if (balance.chargedPt === model.totalPt) return status;
  const { f } = ctx;
  return `<section class="totals balance-box"><h2>${f.label('balanceFor')}</h2>${totalRow(f.label('total'), f.money(balance.chargedPt))}${totalRow(f.label('paid'), f.money(balance.paidPt))}${status}</section>`;
}

export function invoiceBody(ctx: BlockContext, model: InvoiceModel): string {
  const { f } = ctx;
  const draft = model.status === 'draft';
  const parts: string[] = [];
  if (model.status === 'void') parts.push(stampBlock(f.label('void')));
  if (draft) parts.push(stampBlock(f.label('draft'), true));
  parts.push(letterheadBlock(ctx));
  const issued = model.issuedAt !== null ? f.dateTime(model.issuedAt) : f.date(model.createdAt);
  parts.push(
    titleBlock(ctx, f.label(draft ? 'invoiceDraft' : 'invoice'), [
      model.number ? metaRow(f.label('number'), f.docNumber(model.number)) : '',
      metaRow(f.label('issued'), issued),
    ]),
  );
  parts.push(patientBlock(ctx, model.patient), `<div class="applies">${f.appliesTo(model.appliesTo)}</div>`);
  if (model.status === 'void') {
    parts.push(
      `<div class="notice">${f.label('voidedOn', { date: model.voidedAt !== null ? f.date(model.voidedAt) : '', reason: model.voidReason ? multiline(model.voidReason) : '' })}</div>`,
    );
  }
  if (model.reissueOfNumber)
    parts.push(
      `<div class="notice">${f.label('replaces', { number: '' }).trim()} ${f.docNumber(model.reissueOfNumber)}</div>`,
    );
  parts.push(ctx.compact ? invoiceCompactLines(ctx, model) : invoiceTable(ctx, model));
  parts.push(invoiceTotals(ctx, model), invoiceBalance(ctx, model), notesBlock(ctx, model.notes), footerBlock(ctx));
  return parts.join('');
}

export function receiptBody(ctx: BlockContext, model: ReceiptModel): string {
  const { f } = ctx;
  const parts: string[] = [];
  if (model.reversed) parts.push(stampBlock(f.label('reversed')));
  parts.push(letterheadBlock(ctx));
  parts.push(
    titleBlock(ctx, f.label(model.isReversal ? 'reversalReceipt' : 'receipt'), [
      model.number ? metaRow(f.label('number'), f.docNumber(model.number)) : '',
      metaRow(f.label('received'), f.dateTime(model.receivedAt)),
    ]),
  );
  if (model.isReversal && model.reversesNumber) {
    parts.push(
      `<div class="notice">${f.label('reversesReceipt', { number: '' }).trim()} ${f.docNumber(model.reversesNumber)}</div>`,
    );
  }
  parts.push(patientBlock(ctx, model.patient), `<div class="applies">${f.appliesTo(model.appliesTo)}</div>`);
  // A reversal gives money back: its amount is printed negative.
  const amount = model.isReversal ? -Math.abs(model.amountPt) : model.amountPt;
  const rows = [totalRow(f.label('amountReceived'), f.moneyWithCurrency(amount), true)];
  if (model.method) rows.push(totalRow(f.label('method'), auto(model.method)));
  if (model.reference)
    rows.push(totalRow(f.label('reference'), `<bdi dir="ltr" class="n">${escapeHtml(model.reference)}</bdi>`));
  if (model.receivedBy) rows.push(totalRow(f.label('receivedBy'), auto(model.receivedBy)));
  parts.push(`<section class="totals" style="width:100%">${rows.join('')}</section>`);
  parts.push(notesBlock(ctx, model.notes), footerBlock(ctx));
  return parts.join('');
}

const ROW_KIND_LABEL = {
  invoice: 'kindInvoice',
  void: 'kindVoid',
  payment: 'kindPayment',
  reversal: 'kindReversal',
} as const;

function periodText(ctx: BlockContext, model: StatementModel): string {
  const { f } = ctx;
  if (model.from && model.to) return f.label('periodRange', { from: f.day(model.from), to: f.day(model.to) });
  if (model.from) return f.label('periodFrom', { date: f.day(model.from) });
  if (model.to) return f.label('periodTo', { date: f.day(model.to) });
  return f.label('periodAll');
}

function entryTitle(ctx: BlockContext, row: StatementRow): string {
  return `${ctx.f.label(ROW_KIND_LABEL[row.kind])}${row.number ? ` ${ctx.f.docNumber(row.number)}` : ''}`;
}

function statementTable(ctx: BlockContext, model: StatementModel): string {
  const { f } = ctx;
  const widths = ctx.options.paper === 'a5' ? [19, 15, 15, 16] : [14, 14, 14, 15];
  const cols = `<colgroup><col style="width:${widths[0]}%"><col><col style="width:${widths[1]}%"><col style="width:${widths[2]}%"><col style="width:${widths[3]}%"></colgroup>`;
  const head = `<thead><tr><th>${f.label('date')}</th><th>${f.label('entry')}</th><th class="e">${f.label('charge')}</th><th class="e">${f.label('payment')}</th><th class="e">${f.label('balance')}</th></tr></thead>`;
  const opening = `<tr><td></td><td><b>${f.label('openingBalance')}</b></td><td></td><td></td><td class="e"><b>${f.money(model.openingPt)}</b></td></tr>`;
  const rows = model.rows.map((row) => {
    const second = `${f.appliesTo(row.appliesTo)}${row.note ? ` · ${auto(row.note)}` : ''}`;
    return `<tr><td>${f.day(row.date)}</td><td>${entryTitle(ctx, row)}<div class="detail">${second}</div></td><td class="e">${row.chargePt !== 0 ? f.money(row.chargePt) : ''}</td><td class="e">${row.paymentPt !== 0 ? f.money(row.paymentPt) : ''}</td><td class="e">${f.money(row.balancePt)}</td></tr>`;
  });
  return `<table class="items">${cols}${head}<tbody>${opening}${rows.join('')}</tbody></table>`;
}

function statementCompact(ctx: BlockContext, model: StatementModel): string {
  const { f } = ctx;
  const opening = `<div class="group"><div class="first"><span>${f.label('openingBalance')}</span><span>${f.money(model.openingPt)}</span></div></div>`;
  const rows = model.rows.map((row) => {
    const amount = row.chargePt !== 0 ? f.money(row.chargePt) : f.money(-row.paymentPt);
    return `<div class="group"><div class="first"><span>${entryTitle(ctx, row)}</span><span>${amount}</span></div><div class="detail">${f.day(row.date)} · ${f.appliesTo(row.appliesTo)}</div><div>${f.label('balance')} ${f.money(row.balancePt)}</div></div>`;
  });
  return opening + rows.join('');
}

export function statementBody(ctx: BlockContext, model: StatementModel): string {
  const { f } = ctx;
  const parts = [
    letterheadBlock(ctx),
    titleBlock(ctx, f.label('statement'), [
      metaRow(f.label('period'), periodText(ctx, model)),
      metaRow(f.label('date'), f.date(model.printedAt)),
    ]),
    patientBlock(ctx, model.patient),
    ctx.compact ? statementCompact(ctx, model) : statementTable(ctx, model),
    `<section class="totals">${[
      totalRow(f.label('openingBalance'), f.money(model.openingPt)),
      totalRow(f.label('totalCharged'), f.money(model.totalChargedPt)),
      totalRow(f.label('totalPaid'), f.money(model.totalPaidPt)),
      totalRow(f.label('closingBalance'), f.moneyWithCurrency(model.closingPt), true),
    ].join('')}</section>`,
    statusLine(ctx, model.openingPt + model.totalChargedPt, Math.max(0, model.closingPt)),
    footerBlock(ctx),
  ];
  return parts.join('');
}
