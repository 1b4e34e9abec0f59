import { act, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { Button } from './Button';

// A button whose press starts an action that keeps it busy (and disabled)
// until `finish` is pressed, as the screens' buttons are.
function Busy({ onRun, onSubmit }: { onRun: () => void; onSubmit: () => void }) {
  const [busy, setBusy] = useState(false);
  return (
    <form
      onSubmit={(event) => {
        event.preventDefault();
        onSubmit();
      }}
    >
      <Button
        type="submit"
        busy={busy}
        disabled={busy}
        onClick={() => {
          onRun();
          setBusy(true);
        }}
      >
        Run
      </Button>
      <button type="button" onClick={() => setBusy(false)}>
        finish
      </button>
    </form>
  );
}

describe('button', () => {
  it('keeps the focus while busy, ignoring presses, and is disabled once the focus left', async () => {
    const onRun = vi.fn();
    const onSubmit = vi.fn();
    render(<Busy onRun={onRun} onSubmit={onSubmit} />);
    const run = screen.getByRole('button', { name: 'Run' }) as HTMLButtonElement;
    run.focus();
    await act(async () => fireEvent.click(run));
    expect(onRun).toHaveBeenCalledTimes(1);
    expect(onSubmit).toHaveBeenCalledTimes(1);
    expect(document.activeElement).toBe(run);
    expect(run.disabled).toBe(false);
    expect(run.getAttribute('aria-disabled')).toBe('true');
    expect(run.getAttribute('aria-busy')).toBe('true');

    // A second press while busy neither runs the action nor submits.
    await act(async () => fireEvent.click(run));
    expect(onRun).toHaveBeenCalledTimes(1);
    expect(onSubmit).toHaveBeenCalledTimes(1);

    await act(async () => run.blur());
    expect(run.disabled).toBe(true);
    expect(run.hasAttribute('aria-disabled')).toBe(false);

    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'finish' })));
    expect(run.disabled).toBe(false);
    expect(run.hasAttribute('aria-busy')).toBe(false);
  });

  it('is disabled as usual when it does not hold the focus', () => {
    render(
      <Button variant="secondary" disabled>
        Off
      </Button>,
    );
    const off = screen.getByRole('button', { name: 'Off' }) as HTMLButtonElement;
    expect(off.disabled).toBe(true);
    expect(off.hasAttribute('aria-disabled')).toBe(false);
    // A disabled secondary button looks disabled: not the white of an enabled one.
    expect(off.className).toMatch(/disabled:bg-slate-100/);
  });
});
