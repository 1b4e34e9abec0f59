// usePrintEnvironment: what the print dialog reads besides its request, as
// cached queries, and when it has enough of it to start.
import { queryOptions, useQuery } from '@tanstack/react-query';
import { commands } from '../../lib/client/command_client';
import { toWesternDigits } from '../../lib/format/digits';
import type { PaperName, PrinterAdjust, PrintDocKind } from '../../shared/print/geometry';
import type { PrintSettings } from './letterhead';
import { clinicSettingsQuery } from '../../shared/settings/queries';

export interface LastPrint {
  printer: string | null;
  paper: PaperName | string | null;
}

export interface PrintPrefs {
  last: Partial<Record<PrintDocKind, LastPrint>>;
  printers: Record<string, PrinterAdjust>;
}

export interface InstalledPrinter {
  name: string;
  isDefault: boolean;
}

export const PRINT_SETTINGS_KEY = ['print-settings'];
export const PRINT_LOGO_KEY = ['print-logo'];
export const PRINT_PREFS_KEY = ['print-prefs'];
export const PRINTERS_KEY = ['printers'];

export function printSettingsQuery() {
  return queryOptions({
    queryKey: PRINT_SETTINGS_KEY,
    queryFn: () => commands.printSettingsGet<PrintSettings>(),
    staleTime: 30_000,
  });
}

export function printLogoQuery() {
  return queryOptions({
    queryKey: PRINT_LOGO_KEY,
    queryFn: async () => (await commands.printLogoGet<string | null>()) ?? null,
    staleTime: 60_000,
  });
}

// Read afresh at every opening: another window may have printed since.
export function printPrefsQuery() {
  return queryOptions({
    queryKey: PRINT_PREFS_KEY,
    queryFn: () => commands.printPrefsGet<PrintPrefs>(),
    staleTime: 0,
    refetchOnMount: 'always',
  });
}

export function printersQuery() {
  return queryOptions({
    queryKey: PRINTERS_KEY,
    queryFn: () => commands.printersList<InstalledPrinter[]>(),
    staleTime: 60_000,
  });
}

// How often a document was printed before, read afresh at every opening.
export function printTimesQuery(kind: PrintDocKind, docId: string | null) {
  return queryOptions({
    queryKey: ['print-times', kind, docId],
    queryFn: () => commands.printTimes<number>(kind, docId),
    staleTime: 0,
    refetchOnMount: 'always',
  });
}

export function usePrintSettingsQuery() {
  return useQuery(printSettingsQuery());
}

export function usePrintLogoQuery() {
  return useQuery(printLogoQuery());
}

export function usePrintPrefsQuery() {
  return useQuery(printPrefsQuery());
}

export function usePrintersQuery() {
  return useQuery(printersQuery());
}

export function useClinicSettingsQuery() {
  return useQuery(clinicSettingsQuery());
}

export function usePrintEnvironment() {
  const settings = useClinicSettingsQuery();
  const printSettings = usePrintSettingsQuery();
  const logo = usePrintLogoQuery();
  const prefs = usePrintPrefsQuery();
  const printers = usePrintersQuery();
  // The printer list may still be loading: the dialog can start without it.
  const ready =
    settings.data !== undefined && printSettings.data !== undefined && prefs.data !== undefined && !logo.isPending;
  return { settings, printSettings, logo, prefs, printers, ready };
}

// The no-printer marker: never the name of an installed printer.
export const NO_PRINTER = '\u0000pdf';

// The last printer when installed under exactly that name, else the default
// one, else the first, else the marker.
export function initialPrinter(last: LastPrint | undefined, printers: InstalledPrinter[] | undefined): string {
  const list = printers ?? [];
  if (last?.printer && list.some((printer) => printer.name === last.printer)) return last.printer;
  return (list.find((printer) => printer.isDefault) ?? list[0])?.name ?? NO_PRINTER;
}

export function initialPaper(last: LastPrint | undefined, papers: PaperName[]): PaperName {
  const wanted = papers.find((paper) => paper === last?.paper);
  return wanted ?? papers[0];
}

// A number typed in a print field: digits of any of the three sets, and a
// comma or the Arabic decimal separator as the decimal point; NaN when the
// text reads as none.
export function numberOfEntry(text: string): number {
  return Number(toWesternDigits(text.trim()).replace(/[,\u066b]/, '.'));
}

// Copies: the integer part of the entry, 1 when empty or unreadable, 1..99.
export function readCopies(text: string): number {
  const value = Math.trunc(numberOfEntry(text));
  if (text.trim() === '' || !Number.isFinite(value)) return 1;
  return Math.min(99, Math.max(1, value));
}
