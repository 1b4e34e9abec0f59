import { screen, waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../../test/fake_bridge';
import { renderScreen } from '../../test/render_screen';
import { createBalanceBatch, ZERO_BALANCE, type PatientBalance } from './balance_batch';
import { PatientBalanceBadge } from './PatientBalanceBadge';

const owing = (remainingPt: number, overduePt = 0): PatientBalance => ({
  chargedPt: remainingPt + 500,
  paidPt: 500,
  remainingPt,
  overduePt,
  fullyPaid: remainingPt === 0,
});

// A fetch whose replies the test releases one by one.
function heldFetch() {
  const sent: { ids: string[]; release: (rows: unknown[]) => void; fail: (error: unknown) => void }[] = [];
  const fetch = (ids: string[]) =>
    new Promise<never[]>((resolve, reject) => {
      sent.push({ ids, release: (rows) => resolve(rows as never[]), fail: reject });
    });
  return { sent, fetch };
}

const tick = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('balance batch', () => {
  it('asks once per patient however often one render asks, and serves every request', async () => {
    const { sent, fetch } = heldFetch();
    const batch = createBalanceBatch(fetch);
    const answers = Promise.all([batch.queue('p1'), batch.queue('p2'), batch.queue('p1'), batch.queue('p1')]);
    expect(sent).toHaveLength(0);
    await tick();
    expect(sent.map((call) => call.ids)).toEqual([['p1', 'p2']]);
    sent[0].release([
      { patientId: 'p2', ...owing(200) },
      { patientId: 'p1', ...owing(100) },
    ]);
    const [first, second, third, fourth] = await answers;
    expect(first).toEqual(owing(100));
    expect(second).toEqual(owing(200));
    expect(third).toEqual(first);
    expect(fourth).toEqual(first);
    expect(first).not.toHaveProperty('patientId');
  });

  it('cuts 1,500 patients into 1,000 and 500, the second sent before the first answers', async () => {
    const { sent, fetch } = heldFetch();
    const batch = createBalanceBatch(fetch);
    const ids = Array.from({ length: 1500 }, (_, index) => `p${index}`);
    const answers = ids.map((id) => batch.queue(id));
    await tick();
    expect(sent.map((call) => call.ids.length)).toEqual([1000, 500]);
    expect(sent[1].ids[0]).toBe('p1000');
    sent[1].release([]);
    sent[0].release([]);
    expect(await answers[0]).toEqual(ZERO_BALANCE);
  });

  it('gives the zero figures to a missing id and rejects only the requests of a failed chunk', async () => {
    const { sent, fetch } = heldFetch();
    const batch = createBalanceBatch(fetch);
    const ids = Array.from({ length: 1001 }, (_, index) => `p${index}`);
    const answers = ids.map((id) =>
      batch.queue(id).then(
        (balance) => ({ balance }),
        (error: unknown) => ({ error }),
      ),
    );
    await tick();
    sent[0].fail(new Error('down'));
    sent[1].release([]);
    const settled = await Promise.all(answers);
    expect(settled[0]).toEqual({ error: new Error('down') });
    expect(settled[999]).toEqual({ error: new Error('down') });
    expect(settled[1000]).toEqual({ balance: ZERO_BALANCE });
  });

  it('starts a new flush for requests made after one was sent', async () => {
    const { sent, fetch } = heldFetch();
    const batch = createBalanceBatch(fetch);
    void batch.queue('p1');
    await tick();
    void batch.queue('p1');
    await tick();
    expect(sent.map((call) => call.ids)).toEqual([['p1'], ['p1']]);
  });
});

describe('patient balance badge', () => {
  let bridge: FakeBridge;
  beforeEach(() => {
    bridge = installFakeBridge();
  });

  const balances = (rows: Record<string, PatientBalance>) =>
    bridge.answer('billing_balances', (args) => ({
      ok: (args.patientIds as string[]).filter((id) => id in rows).map((id) => ({ patientId: id, ...rows[id] })),
    }));

  it('shows three badges of one patient from one id in one call, with the overdue amount as its tooltip', async () => {
    balances({ same: owing(100000, 25000) });
    renderScreen(
      <>
        <PatientBalanceBadge patientId="same" />
        <PatientBalanceBadge patientId="same" />
        <PatientBalanceBadge patientId="same" />
      </>,
      { language: 'en' },
    );
    const badges = await screen.findAllByText('Unpaid: 1,000.00');
    expect(badges).toHaveLength(3);
    expect(badges[0].getAttribute('title')).toBe('250.00 in overdue installments');
    expect(bridge.calls.filter((call) => call.command === 'billing_balances').map((call) => call.args)).toEqual([
      { patientIds: ['same'] },
    ]);
  });

  it('shows nothing for nothing remaining, an overdue amount alone, or a reply without the patient', async () => {
    balances({ owes: owing(5000), paid: owing(0), overdueOnly: { ...owing(0), overduePt: 3000 } });
    renderScreen(
      <>
        <PatientBalanceBadge patientId="owes" />
        <PatientBalanceBadge patientId="paid" />
        <PatientBalanceBadge patientId="overdueOnly" />
        <PatientBalanceBadge patientId="missing" />
      </>,
      { language: 'en' },
    );
    await screen.findByText('Unpaid: 50.00');
    await waitFor(() => expect(bridge.count('billing_balances')).toBe(1));
    expect(document.querySelectorAll('[data-badge="balance"]')).toHaveLength(1);
  });

  it('shows nothing when the call fails', async () => {
    bridge.answer('billing_balances', { error: { code: 'internal', message: '123456' } });
    renderScreen(<PatientBalanceBadge patientId="p" />, { language: 'en' });
    await waitFor(() => expect(bridge.count('billing_balances')).toBe(1));
    await tick();
    expect(document.querySelector('[data-badge="balance"]')).toBeNull();
  });
});
