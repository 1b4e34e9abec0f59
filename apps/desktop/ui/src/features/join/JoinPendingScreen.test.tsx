import { act, fireEvent, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { emitNative } from '../../test/setup';
import { held, installFakeBridge, type FakeAnswer, type FakeBridge } from '../../test/fake_bridge';
import { renderScreen, testBootstrap } from '../../test/render_screen';
import { JoinPendingScreen } from './JoinPendingScreen';

const PAUSED = 'The download paused. Everything received so far is saved.';

describe('join resume screen', () => {
  let bridge: FakeBridge;
  beforeEach(() => {
    bridge = installFakeBridge();
    bridge.answer('bootstrap', { ok: testBootstrap({ joinPending: false }) });
  });
  afterEach(() => vi.unstubAllGlobals());

  // Pressed as a user does: the button takes the focus first; then the
  // screen's moves of the focus are let run.
  async function click(name: string) {
    const button = screen.getByRole('button', { name });
    button.focus();
    await act(async () => fireEvent.click(button));
    await act(async () => new Promise((resolve) => setTimeout(resolve, 0)));
  }
  const focused = () => document.activeElement as HTMLElement;
  const show = () =>
    renderScreen(<JoinPendingScreen />, { language: 'en', bootstrap: testBootstrap({ joinPending: true }) });

  it('offers Continue at once, runs with the progress block and Stop, and gives way after joined', async () => {
    const run = held();
    bridge.answer('join_resume', run.answer);
    bridge.answer('join_cancel', { error: { code: 'internal', message: 'ignored' } });
    show();
    expect(screen.getByRole('heading', { name: 'Finish joining the clinic' })).toBeTruthy();
    expect(screen.getByText(/^This computer started joining the clinic/)).toBeTruthy();
    expect(screen.getByText(PAUSED)).toBeTruthy();
    expect(bridge.calls).toEqual([]);

    await click('Continue');
    expect(screen.queryByText(PAUSED)).toBeNull();
    expect(screen.queryByRole('button', { name: 'Start over' })).toBeNull();
    expect(focused()).toBe(screen.getByRole('heading', { name: 'Finish joining the clinic' }));
    await act(async () =>
      emitNative('join-progress', {
        phase: 'waiting',
        batchesDone: 0,
        batchesTotal: 0,
        bytesDone: 0,
        bytesTotal: 0,
        etaMs: null,
        retryInS: 8,
      }),
    );
    expect(screen.getByText('Waiting for the internet. Trying again in 8 seconds…')).toBeTruthy();
    await click('Stop (continue later)');
    expect(bridge.count('join_cancel')).toBe(1);
    expect(screen.queryByRole('alert')).toBeNull();
    await act(async () => run.release({ ok: { status: 'joined', plan: null } }));
    expect(bridge.count('bootstrap')).toBe(1);
  });

  it('shows the paused notice again after interrupted or a failure', async () => {
    const replies: FakeAnswer[] = [
      { ok: { status: 'interrupted', plan: null } },
      { error: { code: 'cloud_not_configured', message: 'cloud_not_configured' } },
      { error: { code: 'sync_offline', message: 'validation failed: sync_offline' } },
    ];
    bridge.answer('join_resume', () => replies.shift()!);
    show();
    await click('Continue');
    expect(screen.getByText(PAUSED)).toBeTruthy();
    expect(screen.queryByRole('alert')).toBeNull();
    expect(focused().textContent).toBe('Continue');
    await click('Continue');
    expect(screen.getByRole('alert').textContent).toBe('This copy of Quillora is not connected to the cloud service.');
    expect(screen.getByText(PAUSED)).toBeTruthy();
    // Nothing goes on by itself: the text names the button that does.
    await click('Continue');
    expect(screen.getByRole('alert').textContent).toBe(
      'Could not reach the sync service. Check the internet connection, then press "Continue" again.',
    );
    expect(bridge.count('bootstrap')).toBe(0);
  });

  it('continues a join from a file by choosing the file again and applying it', async () => {
    const picks: FakeAnswer[] = [{ ok: null }, { ok: { fileName: 'clinic.qlsync' } }];
    bridge.answer('join_file_pick', () => picks.shift()!);
    bridge.answer('join_file_apply', { ok: { fileName: 'clinic.qlsync' } });
    renderScreen(<JoinPendingScreen fromFile />, { language: 'en', bootstrap: testBootstrap({ joinPending: true }) });
    expect(screen.getByText(/^Joining from the sync file did not finish/)).toBeTruthy();
    expect(screen.queryByText(PAUSED)).toBeNull();
    // A cancelled pick applies nothing.
    await click('Continue');
    expect(bridge.calls.map((call) => call.command)).toEqual(['join_file_pick']);
    await click('Continue');
    expect(bridge.calls.map((call) => call.command)).toEqual([
      'join_file_pick',
      'join_file_pick',
      'join_file_apply',
      'bootstrap',
    ]);
    expect(bridge.count('join_resume')).toBe(0);
  });

  it('asks before starting over, then discards and restarts', async () => {
    bridge.answer('join_discard', { ok: null });
    bridge.answer('app_restart', { ok: null });
    show();
    await click('Start over');
    expect(screen.getByText(/^This puts the half-joined data aside/)).toBeTruthy();
    expect(focused().closest('[data-join-discard]')).not.toBeNull();
    await click('Cancel');
    expect(screen.queryByText(/^This puts the half-joined data aside/)).toBeNull();
    expect(focused().textContent).toBe('Start over');
    expect(bridge.calls).toEqual([]);
    await click('Start over');
    await click('Start over');
    expect(bridge.calls.map((call) => call.command)).toEqual(['join_discard', 'app_restart']);
  });

  it('stays with the error when the restart fails', async () => {
    bridge.answer('join_discard', { ok: null });
    bridge.answer('app_restart', { error: { code: 'internal', message: 'a1b2c3' } });
    show();
    await click('Start over');
    await click('Start over');
    expect(screen.getAllByRole('alert').some((box) => box.textContent?.includes('Reference: a1b2c3'))).toBe(true);
    expect(screen.getByRole('heading', { name: 'Finish joining the clinic' })).toBeTruthy();
  });
});
