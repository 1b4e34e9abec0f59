// The patients list's first answer is fetched ahead once a user is signed in,
// unlocked and past setup, and once for each user.
import { act, waitFor } from '@testing-library/react';
import { useState } from 'react';
import { beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../../test/fake_bridge';
import { renderScreen, testSession } from '../../test/render_screen';
import { PATIENTS_SEARCH_KEY } from '../../shared/patients/patient_record';
import type { BootstrapAnswer, SessionInfo } from '../../lib/session/bootstrap';
import { usePrefetchPatients } from './signed_in_preload';

type Step = [SessionInfo | null, BootstrapAnswer['setupState']];
let show: (step: Step) => void = () => undefined;

function Probe() {
  const [[session, setupState], setStep] = useState<Step>([null, 'complete']);
  show = setStep;
  usePrefetchPatients(session, setupState);
  return null;
}

describe('the patients list fetched ahead', () => {
  let bridge: FakeBridge;
  const recent = { items: [{ id: 'p-1' }], elapsedMs: 3 };
  // The screen's code loaded once, so that each step's fetch, if any, lands within the step.
  beforeAll(async () => {
    await import('../../features/patients/PatientsScreen');
  });
  beforeEach(() => {
    bridge = installFakeBridge();
    bridge.answer('patients_search', { ok: recent });
  });

  it('waits for a signed-in, unlocked user past setup, then fetches the recent files once for each user', async () => {
    const owner = testSession();
    const { client } = renderScreen(<Probe />);
    const steps: [SessionInfo | null, BootstrapAnswer['setupState'], number][] = [
      [testSession({}, true), 'complete', 0],
      [owner, 'recoveryPending', 0],
      [owner, 'complete', 1],
      // Locking and unlocking again fetches nothing more.
      [testSession({}, true), 'complete', 1],
      [owner, 'complete', 1],
      [testSession({ id: 'u-2', username: 'reception' }), 'complete', 2],
    ];
    for (const [session, setupState, calls] of steps) {
      await act(async () => {
        show([session, setupState]);
        await new Promise((done) => setTimeout(done, 20));
      });
      await waitFor(() => expect(bridge.count('patients_search')).toBe(calls));
    }
    await new Promise((done) => setTimeout(done, 100));
    expect(bridge.count('patients_search')).toBe(2);
    expect(bridge.calls.find((c) => c.command === 'patients_search')?.args).toEqual({ query: '', limit: 50 });
    expect(client.getQueryData([PATIENTS_SEARCH_KEY, '', 50])).toEqual(recent);
  });
});
