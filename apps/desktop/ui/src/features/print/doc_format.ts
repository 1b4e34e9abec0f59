// Formatting on a printed document: the document's language, the clinic's
// digits and time zone (never the interface's), HTML escaping of every data
// text, left-to-right isolates for numbers, amounts and references, and
// isolates in the document's own direction for dates and times.
import { toArabicDigits } from '../../lib/format/digits';
import { formatDateTime, formatDay } from '../../shared/format/datetime';
import { formatMoney } from '../../shared/format/money';
import { formatNumber, formatPlain } from '../../lib/format/numbers';
import { localeOf, type FormatPrefs } from '../../lib/format/prefs';
import { printLabel, type PrintLabel } from './labels';
import type { AppliesTo, PrintRenderOptions } from './models';

const ENTITIES: Record<string, string> = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

export function escapeHtml(text: string): string {
  return text.replace(/[&<>"']/g, (character) => ENTITIES[character]);
}

// An isolate that keeps its left-to-right order inside Arabic text and never
// wraps; `markup` is already escaped.
export function ltr(markup: string): string {
  return `<bdi dir="ltr" class="n">${markup}</bdi>`;
}

// A date or a time: its text comes from the document's locale, whose Arabic
// forms carry right-to-left marks between day, month and year; read in a
// left-to-right isolate they come apart ("012027/01/"), so a date keeps the
// direction it was written for, wherever it stands. Never wraps either.
function dated(markup: string, lang: PrintRenderOptions['lang']): string {
  return `<bdi dir="${lang === 'ar' ? 'rtl' : 'ltr'}" class="n">${markup}</bdi>`;
}

// A data text whose direction follows its own first letters.
export function auto(text: string): string {
  return `<bdi dir="auto">${escapeHtml(text)}</bdi>`;
}

// Escaped, with each line break printed as one.
export function multiline(text: string): string {
  return escapeHtml(text).replace(/\r\n|\r|\n/g, '<br>');
}

export interface DocFormat {
  lang: PrintRenderOptions['lang'];
  label(key: PrintLabel, values?: Record<string, string>): string;
  count(value: number): string;
  plain(value: number): string;
  money(piastres: number): string;
  moneyWithCurrency(piastres: number): string;
  docNumber(number: string): string;
  day(day: string): string;
  date(instant: number): string;
  dateTime(instant: number): string;
  time(instant: number): string;
  longDay(instant: number): string;
  percent(basisPoints: number): string;
  appliesTo(target: AppliesTo): string;
}

// Every method answers markup: escaped text, numbers, dates and times inside
// their isolates.
export function docFormat(options: Pick<PrintRenderOptions, 'lang' | 'digits' | 'timeZone'>): DocFormat {
  const prefs: FormatPrefs = { lang: options.lang, digits: options.digits, timeZone: options.timeZone };
  const label = (key: PrintLabel, values?: Record<string, string>) => printLabel(options.lang, key, values);
  const money = (piastres: number) => ltr(formatMoney(piastres, prefs));
  const format: DocFormat = {
    lang: options.lang,
    label,
    count: (value) => ltr(formatNumber(value, prefs)),
    plain: (value) => ltr(formatPlain(value, prefs)),
    money,
    moneyWithCurrency: (piastres) => {
      const amount = formatMoney(piastres, prefs);
      const text = options.lang === 'ar' ? `${amount} ${label('currency')}` : `${label('currency')} ${amount}`;
      return ltr(escapeHtml(text));
    },
    // Digit runs are rewritten digit by digit, so leading zeros survive.
    docNumber: (number) => ltr(escapeHtml(options.digits === 'arab' ? toArabicDigits(number) : number)),
    day: (day) => dated(escapeHtml(formatDay(day, prefs)), options.lang),
    date: (instant) => dated(escapeHtml(formatDateTime(instant, prefs, { timeStyle: undefined })), options.lang),
    dateTime: (instant) => dated(escapeHtml(formatDateTime(instant, prefs)), options.lang),
    time: (instant) => dated(escapeHtml(formatDateTime(instant, prefs, { dateStyle: undefined })), options.lang),
    longDay: (instant) =>
      dated(
        escapeHtml(formatDateTime(instant, prefs, { weekday: 'long', day: 'numeric', month: 'long', year: 'numeric' })),
        options.lang,
      ),
    percent: (basisPoints) =>
      ltr(
        escapeHtml(
          new Intl.NumberFormat(localeOf(prefs), { style: 'percent', maximumFractionDigits: 2 }).format(
            basisPoints / 10_000,
          ),
        ),
      ),
    appliesTo: (target) =>
      target.kind === 'visit'
        ? label('forVisit', { date: target.date ? format.day(target.date) : '' })
        : label('forPlan', { title: target.title?.trim() ? auto(target.title) : label('untitledPlan') }),
  };
  return format;
}
