// The blocks the printed documents share: letterhead, footer, title with its
// meta rows, patient block, stamp, status line and notes. Every function
// answers markup; data texts are escaped here.
import { escapeHtml, auto, ltr, multiline, type DocFormat } from './doc_format';
import type { Letterhead, PatientBlock, PrintRenderOptions } from './models';

export interface BlockContext {
  f: DocFormat;
  options: PrintRenderOptions;
  compact: boolean;
}

export function letterheadBlock({ f, options }: BlockContext): string {
  const head: Letterhead = options.letterhead;
  const showLogo = head.logo !== null && (options.paper !== 'thermal80' || options.thermalLogo);
  const lines: string[] = [];
  if (head.name) lines.push(`<div class="org">${auto(head.name)}</div>`);
  if (head.address) lines.push(`<div class="line">${multiline(head.address)}</div>`);
  if (head.phones.length > 0)
    lines.push(`<div class="line">${head.phones.map((phone) => ltr(escapeHtml(phone))).join(' · ')}</div>`);
  if (head.taxNumber) lines.push(`<div class="line">${f.label('taxNo')}: ${ltr(escapeHtml(head.taxNumber))}</div>`);
  if (lines.length === 0 && !showLogo) return '';
  const logo = showLogo && head.logo ? `<img class="logo" src="${escapeHtml(head.logo)}" alt="">` : '';
  return `<header class="lh">${logo}${lines.length > 0 ? `<div class="lh-text">${lines.join('')}</div>` : ''}</header>`;
}

export function footerBlock({ options }: BlockContext): string {
  const footer = options.letterhead.footer;
  return footer ? `<footer class="footer">${multiline(footer)}</footer>` : '';
}

// A meta row: label, colon and value, left out when the value is empty.
export function metaRow(label: string, value: string | null | undefined): string {
  if (value === null || value === undefined || value === '') return '';
  return `<div class="row"><span class="k">${label}</span> <span class="v">${value}</span></div>`;
}

export function titleBlock({ f, options }: BlockContext, title: string, rows: string[]): string {
  const mark = options.copy ? `<span class="copy">${f.label('copy')}</span>` : '';
  const meta = rows.filter((row) => row !== '').join('');
  return `<div class="titles"><h1>${title}${mark}</h1>${meta ? `<div class="meta">${meta}</div>` : ''}</div>`;
}

export function patientBlock({ f }: BlockContext, patient: PatientBlock): string {
  const rows = [
    metaRow(f.label('patient'), patient.name ? auto(patient.name) : ''),
    patient.fileNumber !== null ? metaRow(f.label('fileNo'), f.plain(patient.fileNumber)) : '',
    patient.phone ? metaRow(f.label('phone'), ltr(escapeHtml(patient.phone))) : '',
  ].join('');
  return rows ? `<section class="patient">${rows}</section>` : '';
}

export function stampBlock(text: string, draft = false): string {
  return `<div class="stamp${draft ? ' draft' : ''}" aria-hidden="true">${text}</div>`;
}

// Nothing when neither amount is above 0; what remains, else fully paid.
export function statusLine({ f }: BlockContext, chargedPt: number, remainingPt: number): string {
  if (chargedPt <= 0 && remainingPt <= 0) return '';
  if (remainingPt > 0)
    return `<div class="status">${f.label('remaining', { amount: '' }).trim()} ${f.moneyWithCurrency(remainingPt)}</div>`;
  return `<div class="status paid">${f.label('fullyPaid')}</div>`;
}

export function notesBlock({ f }: BlockContext, notes: string | null): string {
  if (!notes || notes.trim() === '') return '';
  return `<div class="notes"><b>${f.label('notes')}</b>: ${multiline(notes)}</div>`;
}

export function totalRow(label: string, value: string, grand = false): string {
  return `<div class="t${grand ? ' grand' : ''}"><span>${label}</span><span>${value}</span></div>`;
}
