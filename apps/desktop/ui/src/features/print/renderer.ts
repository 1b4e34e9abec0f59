// PrintDocumentRenderer: a document model and its render options become one
// complete HTML page. Pure: it reads nothing but its arguments.
import { PAPERS } from '../../shared/print/measure';
import { invoiceBody, receiptBody, statementBody } from './billing_documents';
import type { BlockContext } from './blocks';
import { documentCss } from './doc_css';
import { docFormat, escapeHtml } from './doc_format';
import type { PrintModel, PrintRenderOptions } from './models';
import { cardBody, planBody, testBody } from './other_documents';

function pageTitle(ctx: BlockContext, model: PrintModel): string {
  const { f } = ctx;
  switch (model.kind) {
    case 'invoice':
      return `${f.label(model.status === 'draft' ? 'invoiceDraft' : 'invoice')} ${model.number ?? ''}`.trim();
    case 'receipt':
      return `${f.label(model.isReversal ? 'reversalReceipt' : 'receipt')} ${model.number ?? ''}`.trim();
    case 'statement':
      return f.label('statement');
    case 'plan':
      return f.label('plan');
    case 'card':
      return f.label('card');
    case 'test':
      return f.label('testPage');
  }
}

function body(ctx: BlockContext, model: PrintModel): string {
  switch (model.kind) {
    case 'invoice':
      return invoiceBody(ctx, model);
    case 'receipt':
      return receiptBody(ctx, model);
    case 'statement':
      return statementBody(ctx, model);
    case 'plan':
      return planBody(ctx, model);
    case 'card':
      return cardBody(ctx, model);
    case 'test':
      return testBody(ctx, model);
  }
}

export function renderPrintDocument(model: PrintModel, options: PrintRenderOptions): string {
  const paper = PAPERS[options.paper];
  const ctx: BlockContext = { f: docFormat(options), options, compact: paper.compact };
  const numbered = (model.kind === 'invoice' || model.kind === 'receipt') && model.number ? model.number : null;
  const css = documentCss(options, {
    pageNumbers: model.kind !== 'card' && model.kind !== 'test',
    topNumber: numbered,
  });
  const classes = [
    'doc',
    `paper-${options.paper}`,
    paper.compact ? 'compact' : '',
    options.paper === 'thermal80' ? 'thermal' : '',
  ]
    .filter(Boolean)
    .join(' ');
  return [
    '<!doctype html>',
    `<html lang="${options.lang}" dir="${options.lang === 'ar' ? 'rtl' : 'ltr'}">`,
    '<head><meta charset="utf-8">',
    `<title>${escapeHtml(pageTitle(ctx, model))}</title>`,
    `<style id="vx-print-css">${css}</style>`,
    '</head>',
    `<body><main class="${classes}" data-paper="${options.paper}">${body(ctx, model)}</main></body>`,
    '</html>',
  ].join('\n');
}
