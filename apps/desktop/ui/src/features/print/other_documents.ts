// The treatment plan, the appointment card and the printer test page.
import { PAPERS } from '../../shared/print/measure';
import { auto, escapeHtml, ltr } from './doc_format';
import {
  footerBlock,
  letterheadBlock,
  metaRow,
  notesBlock,
  patientBlock,
  stampBlock,
  titleBlock,
  totalRow,
  type BlockContext,
} from './blocks';
import type { CardModel, PlanItem, PlanModel, PlanPhase, TestModel } from './models';

const PLAN_STATUS = {
  draft: 'planDraft',
  accepted: 'planAccepted',
  completed: 'planCompleted',
  cancelled: 'planCancelled',
} as const;
const ITEM_STATUS = { planned: 'planned', done: 'done', declined: 'declined' } as const;

function itemText(item: PlanItem, markup: string): string {
  return item.status === 'declined' ? `<span class="struck">${markup}</span>` : markup;
}

function phaseItems(ctx: BlockContext, phase: PlanPhase): string {
  const { f } = ctx;
  if (ctx.compact) {
    return phase.items
      .map((item) => {
        const second = `${item.detail ? `${auto(item.detail)} · ` : ''}${f.count(item.qty)} × ${f.money(item.unitPricePt)} · ${f.label(ITEM_STATUS[item.status])}`;
        return `<div class="group"><div class="first"><span>${itemText(item, auto(item.description))}</span><span>${itemText(item, f.money(item.totalPt))}</span></div><div class="detail">${second}</div></div>`;
      })
      .join('');
  }
  const cols =
    '<colgroup><col style="width:5%"><col><col style="width:7%"><col style="width:14%"><col style="width:15%"><col style="width:15%"></colgroup>';
  const head = `<thead><tr><th class="c">#</th><th>${f.label('description')}</th><th class="e">${f.label('qty')}</th><th class="e">${f.label('unitPrice')}</th><th class="e">${f.label('amount')}</th><th>${f.label('status')}</th></tr></thead>`;
  const rows = phase.items.map(
    (item, index) =>
      `<tr><td class="c">${f.count(index + 1)}</td><td>${itemText(item, auto(item.description))}${item.detail ? `<div class="detail">${auto(item.detail)}</div>` : ''}</td><td class="e">${f.count(item.qty)}</td><td class="e">${f.money(item.unitPricePt)}</td><td class="e">${itemText(item, f.money(item.totalPt))}</td><td>${f.label(ITEM_STATUS[item.status])}</td></tr>`,
  );
  return `<table class="items">${cols}${head}<tbody>${rows.join('')}</tbody></table>`;
}

export function planBody(ctx: BlockContext, model: PlanModel): string {
  const { f } = ctx;
  const title = model.title?.trim() ? `${f.label('plan')}: ${auto(model.title)}` : f.label('plan');
  let status = f.label(PLAN_STATUS[model.status]);
  if (model.acceptedAt !== null && model.status !== 'draft')
    status += ` · ${f.label('acceptedOn', { date: f.date(model.acceptedAt) })}`;
  const many = model.phases.length > 1;
  const blocks = model.phases.map((phase) => {
    const heading = phase.name ? auto(phase.name) : many ? f.label('noPhase') : '';
    const total = many ? `<section class="totals">${totalRow(f.label('total'), f.money(phase.totalPt))}</section>` : '';
    return `<section class="phase">${heading ? `<h2 class="phase">${heading}</h2>` : ''}${phaseItems(ctx, phase)}${total}</section>`;
  });
  return [
    model.status === 'cancelled' ? stampBlock(f.label('planCancelled')) : '',
    letterheadBlock(ctx),
    titleBlock(ctx, title, [
      metaRow(f.label('date'), f.date(model.createdAt)),
      metaRow(f.label('status'), status),
      model.doctor ? metaRow(f.label('doctor'), auto(model.doctor)) : '',
    ]),
    patientBlock(ctx, model.patient),
    blocks.join(''),
    `<section class="totals">${[
      totalRow(f.label('planned_total'), f.moneyWithCurrency(model.plannedPt), true),
      totalRow(f.label('done_total'), f.money(model.donePt)),
      totalRow(f.label('remaining_total'), f.money(model.remainingPt)),
    ].join('')}</section>`,
    notesBlock(ctx, model.notes),
    footerBlock(ctx),
  ].join('');
}

const CARD_LIMIT = 3;

export function cardBody(ctx: BlockContext, model: CardModel): string {
  const { f } = ctx;
  const shown = model.appointments.slice(0, CARD_LIMIT);
  const boxes = shown.map(
    (entry, index) =>
      `<div class="appt${index === 0 ? ' first' : ''}"><div>${f.longDay(entry.startAt)}</div><div class="time">${f.time(entry.startAt)}</div>${entry.doctor ? `<div>${f.label('doctor')}: ${auto(entry.doctor)}</div>` : ''}</div>`,
  );
  return [
    letterheadBlock(ctx),
    `<h1 class="card-title">${f.label('card')}${ctx.options.copy ? `<span class="copy">${f.label('copy')}</span>` : ''}</h1>`,
    `<div class="card-name">${auto(model.patient.name)}</div>`,
    model.patient.fileNumber !== null
      ? `<div class="center">${f.label('fileNo')}: ${f.plain(model.patient.fileNumber)}</div>`
      : '',
    `<h2 class="center">${f.label(shown.length > 1 ? 'nextAppointmentsMany' : 'nextAppointments')}</h2>`,
    boxes.length > 0 ? boxes.join('') : `<p class="center muted">${f.label('noAppointments')}</p>`,
    `<p class="center">${f.label('pleaseArrive')}</p>`,
    model.clinicPhone
      ? `<p class="center">${f.label('clinicPhone', { phone: '' }).trim()} ${ltr(escapeHtml(model.clinicPhone))}</p>`
      : '',
  ].join('');
}

// The printable width in whole millimetres: 186, 130, 91 and 72.
export function rulerWidthMm(paper: string): number {
  const row = PAPERS[paper];
  return Math.round(row.widthMm - 2 * row.marginSideMm);
}

function ruler(width: number): string {
  const marks: string[] = [];
  for (let mm = 0; mm <= width; mm += 1) {
    const cm = mm % 10 === 0;
    marks.push(`<span class="tick${cm ? ' cm' : ''}" style="left:${mm}mm"></span>`);
    if (cm) marks.push(`<span class="cmn${mm === 0 ? ' first' : ''}" style="left:${mm}mm">${mm / 10}</span>`);
  }
  return `<div class="ruler" style="width:${width}mm">${marks.join('')}</div>`;
}

const ARABIC_SAMPLE = 'عيادة الأسنان: فاتورة رقم ١٢٣ للمريض محمد أحمد علي بمبلغ ٤٥٠ جنيهًا.';

export function testBody(ctx: BlockContext, model: TestModel): string {
  const { f } = ctx;
  const width = rulerWidthMm(ctx.options.paper);
  return [
    '<div class="corners"><span class="corner tl"></span><span class="corner tr"></span></div>',
    `<h1 class="center">${f.label('testPage')}</h1>`,
    `<p class="center">${f.label('testPrinter', { name: '' }).trim()} ${model.printer ? auto(model.printer) : '—'}</p>`,
    `<p class="center">${f.dateTime(model.printedAt)}</p>`,
    ruler(width),
    `<div class="widthbox" style="width:${width}mm">${f.label('testWidth', { mm: f.plain(width) })}</div>`,
    `<h2>${f.label('testArabic')}</h2>`,
    `<p dir="rtl" lang="ar" style="font-size:1.2em">${ARABIC_SAMPLE}</p>`,
    `<h2>${f.label('testDigits')}</h2>`,
    `<p>${ltr(`0123456789 · ٠١٢٣٤٥٦٧٨٩ · ${f.moneyWithCurrency(123_456)}`)}</p>`,
    letterheadBlock(ctx),
    `<p class="center muted">${f.label('testEdges')}</p>`,
    '<div class="corners"><span class="corner bl"></span><span class="corner br"></span></div>',
  ].join('');
}
