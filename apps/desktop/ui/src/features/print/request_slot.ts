// The print request slot: the one request the print dialog shows, or none.
// Any screen opens a request; the dialog host in the layout shows it.
import { useSyncExternalStore } from 'react';
import type { Digits } from '../../shared/format/prefs';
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

let current: PrintRequest | null = null;
const subscribers = new Set<() => void>();

function notify(): void {
  for (const subscriber of subscribers) subscriber();
}

export function openPrintDialog(request: PrintRequest): void {
  current = request;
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

export function currentPrintRequest(): PrintRequest | null {
  return current;
}

export function usePrintRequest(): PrintRequest | null {
  return useSyncExternalStore(subscribe, currentPrintRequest, currentPrintRequest);
}
