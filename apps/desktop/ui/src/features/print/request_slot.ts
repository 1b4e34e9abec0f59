// The print request slot: the one request the print dialog shows, or none.
// Any screen opens a request; the dialog host in the layout shows it.
import { useSyncExternalStore } from 'react';
import type { Digits } from '../../lib/format/prefs';
import type { PaperName, PrintDocKind } from '../../shared/print/geometry';
import type { PrintLanguage, PrintModel } from './models';

export interface PrintRequest {
  kind: PrintDocKind;
  docId: string | null;
  docNumber: string | null;
  patientId: string | null;
  details: string | null;
  fileName: string;
  // Empty: the kind's own papers.
  papers: PaperName[];
  load: (language: PrintLanguage, digits: Digits) => Promise<PrintModel>;
}

// Each opened request gets its own serial, so that the host gives it a fresh
// dialog even when the same request is opened twice.
export interface PrintSlotEntry {
  request: PrintRequest;
  serial: number;
}

let current: PrintSlotEntry | null = null;
let serial = 0;
const subscribers = new Set<() => void>();

function notify(): void {
  for (const subscriber of subscribers) subscriber();
}

export function openPrintDialog(request: PrintRequest): void {
  serial += 1;
  current = { request, serial };
  notify();
}

export function closePrintDialog(): void {
  current = null;
  notify();
}

function subscribe(subscriber: () => void): () => void {
  subscribers.add(subscriber);
  return () => void subscribers.delete(subscriber);
}

function currentEntry(): PrintSlotEntry | null {
  return current;
}

export function currentPrintRequest(): PrintRequest | null {
  return current?.request ?? null;
}

export function usePrintSlotEntry(): PrintSlotEntry | null {
  return useSyncExternalStore(subscribe, currentEntry, currentEntry);
}

export function usePrintRequest(): PrintRequest | null {
  return usePrintSlotEntry()?.request ?? null;
}
