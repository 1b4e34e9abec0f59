import { act, fireEvent, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { renderScreen, testBootstrap } from '../../test/render_screen';
import { FileJoinProgress, joinPercent, JoinProgressPanel, minutesLeft } from './JoinProgressPanel';
import { largePlanFigures } from './join_types';
import type { JoinProgress } from './useJoinProgress';

const MIB = 1_048_576;

function payload(overrides: Partial<JoinProgress> = {}): JoinProgress {
  return {
    phase: 'batches',
    batchesDone: 0,
    batchesTotal: 0,
    bytesDone: 0,
    bytesTotal: 0,
    etaMs: null,
    retryInS: null,
    ...overrides,
  };
}

describe('join progress figures', () => {
  it('takes the share from the bytes, else the batches, whole and capped at 100', () => {
    const cases: [Partial<JoinProgress> | undefined, number][] = [
      [undefined, 0],
      [{}, 0],
      [{ bytesDone: 1, bytesTotal: 3, batchesDone: 9, batchesTotal: 10 }, 33],
      [{ bytesDone: 0, bytesTotal: 0, batchesDone: 1, batchesTotal: 8 }, 13],
      [{ bytesDone: 5, bytesTotal: 4 }, 100],
      [{ batchesDone: 12, batchesTotal: 10 }, 100],
    ];
    for (const [given, percent] of cases)
      expect(joinPercent(given && payload(given)), JSON.stringify(given)).toBe(percent);
  });

  it('gives whole minutes, at least one, and none without an estimate', () => {
    expect([null, 0, 29_999, 90_000, 150_000].map(minutesLeft)).toEqual([null, 1, 1, 2, 3]);
  });

  it('puts at least a minute and whole megabytes into the large notice', () => {
    expect(largePlanFigures({ batches: 1, bytes: 150 * MIB, estimatedMs: 900_150, recommendFile: true })).toEqual({
      minutes: 15,
      mb: 150,
    });
    expect(largePlanFigures({ batches: 1, bytes: MIB / 2 - 1, estimatedMs: 10, recommendFile: true })).toEqual({
      minutes: 1,
      mb: 0,
    });
  });
});

describe('join progress block', () => {
  const stop = () => undefined;

  it('shows only the headline, the note and Stop until the batches are counted', () => {
    renderScreen(<JoinProgressPanel progress={undefined} onStop={stop} />, { language: 'en' });
    const block = document.querySelector('[data-join-progress]')!;
    expect(block.getAttribute('role')).toBe('status');
    expect(block.getAttribute('aria-live')).toBe('polite');
    expect(block.textContent).toContain('Checking what the clinic has…');
    expect(screen.queryByRole('progressbar')).toBeNull();
    expect(screen.getByText(/^You can keep using the screen/)).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Stop (continue later)' })).toBeTruthy();
  });

  // The line under the bar holds only the figures the runner has.
  it.each([
    [{ bytesDone: 2.6 * MIB, bytesTotal: 10 * MIB, etaMs: 95_000 }, 'Part 3 of 12 · 3 of 10 MB · About 2 min left'],
    [{ bytesDone: 2.6 * MIB, bytesTotal: 0, etaMs: 95_000 }, 'Part 3 of 12 · About 2 min left'],
    [{ bytesDone: 0.2 * MIB, bytesTotal: 0.4 * MIB, etaMs: null }, 'Part 3 of 12'],
    [{ bytesDone: 0, bytesTotal: 4 * MIB, etaMs: null }, 'Part 3 of 12 · 0 of 4 MB'],
  ])('draws the bar and the figures known: %o', (figures, line) => {
    renderScreen(
      <JoinProgressPanel progress={payload({ batchesDone: 3, batchesTotal: 12, ...figures })} onStop={stop} />,
      {
        language: 'en',
      },
    );
    expect(screen.getByRole('progressbar').getAttribute('aria-valuenow')).toBe(
      String(figures.bytesTotal > 0 ? Math.round((figures.bytesDone / figures.bytesTotal) * 100) : 25),
    );
    const figuresLine = [...screen.getByRole('progressbar').nextElementSibling!.children].map(
      (part) => part.textContent,
    );
    expect(figuresLine.join(' · ')).toBe(line);
  });

  it('says the seconds until the next try while waiting for the internet', () => {
    renderScreen(
      <JoinProgressPanel progress={payload({ phase: 'waiting', retryInS: 4, batchesTotal: 2 })} onStop={stop} />,
      { language: 'en' },
    );
    expect(screen.getByText('Waiting for the internet. Trying again in 4 seconds…')).toBeTruthy();
  });

  it.each([
    ['en', 1, 'Waiting for the internet. Trying again in a second…'],
    ['ar', 1, 'في انتظار الإنترنت. محاولة جديدة بعد ثانية…'],
    ['ar', 2, 'في انتظار الإنترنت. محاولة جديدة بعد ثانيتين…'],
    ['ar', 5, 'في انتظار الإنترنت. محاولة جديدة بعد 5 ثوانٍ…'],
    ['ar', 15, 'في انتظار الإنترنت. محاولة جديدة بعد 15 ثانية…'],
  ] as const)('in %s counts %i seconds with the form of its number', (language, seconds, text) => {
    renderScreen(<JoinProgressPanel progress={payload({ phase: 'waiting', retryInS: seconds })} onStop={stop} />, {
      language,
    });
    expect(screen.getByText(text)).toBeTruthy();
  });

  it('writes its numbers in the clinic digits', () => {
    renderScreen(<JoinProgressPanel progress={payload({ batchesDone: 3, batchesTotal: 12 })} onStop={stop} />, {
      language: 'ar',
      bootstrap: testBootstrap({ digits: 'arab' }),
    });
    expect(screen.getByText('الجزء ٣ من ١٢')).toBeTruthy();
  });

  it('says at once that it stops after the current part, and offers Stop only once', async () => {
    const onStop = vi.fn();
    renderScreen(<JoinProgressPanel progress={payload({ batchesDone: 3, batchesTotal: 12 })} onStop={onStop} />, {
      language: 'ar',
    });
    const button = screen.getByRole('button', { name: 'إيقاف (المتابعة لاحقًا)' }) as HTMLButtonElement;
    await act(async () => fireEvent.click(button));
    expect(onStop).toHaveBeenCalledTimes(1);
    expect(screen.getByText('جارٍ الإيقاف بعد الجزء الحالي…')).toBeTruthy();
    expect(button.disabled).toBe(true);
    await act(async () => fireEvent.click(button));
    expect(onStop).toHaveBeenCalledTimes(1);
  });
});

describe('file join progress block', () => {
  it('names the phase past the last record and keeps the full bar', () => {
    const cases: [string | undefined, string][] = [
      [undefined, "Adding the clinic's records from the file…"],
      ['applying', 'Linking the records that were added…'],
      ['checkpoint', 'Saving everything to the disk…'],
    ];
    for (const [phase, headline] of cases) {
      const { unmount } = renderScreen(<FileJoinProgress progress={{ done: 40, total: 40, phase }} />, {
        language: 'en',
      });
      const block = document.querySelector('[data-join-progress="file"]')!;
      expect(block.textContent, String(phase)).toContain(headline);
      expect(screen.getByRole('progressbar').getAttribute('aria-valuenow')).toBe('100');
      expect(screen.getByText('40 of 40 records')).toBeTruthy();
      unmount();
    }
  });
});
