// Patient balances for badges: every request made while a screen renders is
// joined into one flush on a 0 ms timer, and a flush asks billing_balances
// once per 1000 distinct patients (the command's own limit), the chunks sent
// side by side. A failed chunk rejects only its own requests.
import { commands } from '../../lib/client/command_client';

export interface PatientBalance {
  chargedPt: number;
  paidPt: number;
  remainingPt: number;
  overduePt: number;
  fullyPaid: boolean;
}

export const ZERO_BALANCE: PatientBalance = { chargedPt: 0, paidPt: 0, remainingPt: 0, overduePt: 0, fullyPaid: false };
export const BALANCE_CHUNK = 1000;

export const BALANCE_KEY = ['balance'] as const;
export const balanceKey = (patientId: string) => [...BALANCE_KEY, patientId];

type BalanceRow = PatientBalance & { patientId: string };
type Waiting = { resolve: (balance: PatientBalance) => void; reject: (failure: unknown) => void };
type Fetch = (patientIds: string[]) => Promise<BalanceRow[]>;

export function createBalanceBatch(fetch: Fetch) {
  // Insertion order of the map is the order of first request.
  let pending = new Map<string, Waiting[]>();
  let scheduled = false;

  const flush = () => {
    scheduled = false;
    const taken = pending;
    pending = new Map();
    const ids = [...taken.keys()];
    for (let start = 0; start < ids.length; start += BALANCE_CHUNK) {
      const chunk = ids.slice(start, start + BALANCE_CHUNK);
      fetch(chunk).then(
        (rows) => {
          const byId = new Map(rows.map((row) => [row.patientId, row]));
          for (const id of chunk) {
            const row = byId.get(id);
            const figures: PatientBalance = row
              ? { chargedPt: row.chargedPt, paidPt: row.paidPt, remainingPt: row.remainingPt, overduePt: row.overduePt, fullyPaid: row.fullyPaid }
              : ZERO_BALANCE;
            for (const waiting of taken.get(id) ?? []) waiting.resolve(figures);
          }
        },
        (failure: unknown) => {
          for (const id of chunk) for (const waiting of taken.get(id) ?? []) waiting.reject(failure);
        },
      );
    }
  };

  const queue = (patientId: string) =>
    new Promise<PatientBalance>((resolve, reject) => {
      const list = pending.get(patientId);
      if (list) list.push({ resolve, reject });
      else pending.set(patientId, [{ resolve, reject }]);
      if (!scheduled) {
        scheduled = true;
        setTimeout(flush, 0);
      }
    });

  return { queue, flush };
}

// The one batch of the interface.
const batch = createBalanceBatch((patientIds) => commands.billingBalances<BalanceRow[]>(patientIds));
export const queuePatientBalance = batch.queue;
export const flushPatientBalances = batch.flush;
