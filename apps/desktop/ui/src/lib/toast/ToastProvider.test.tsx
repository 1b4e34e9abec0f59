import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ToastProvider, useToast, type Notify } from './ToastProvider';

let notify: Notify = () => undefined;
function Grab() {
  notify = useToast();
  return null;
}

describe('toasts', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    render(
      <ToastProvider>
        <Grab />
      </ToastProvider>,
    );
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it('keeps an error 7 s and anything else 3.5 s', () => {
    act(() => {
      notify('saved');
      notify('failed', 'error');
    });
    expect(screen.getByRole('status').textContent).toBe('saved');
    expect(screen.getByRole('alert').textContent).toBe('failed');
    act(() => void vi.advanceTimersByTime(3_499));
    expect(screen.queryByText('saved')).not.toBeNull();
    act(() => void vi.advanceTimersByTime(1));
    expect(screen.queryByText('saved')).toBeNull();
    act(() => void vi.advanceTimersByTime(3_499));
    expect(screen.queryByText('failed')).not.toBeNull();
    act(() => void vi.advanceTimersByTime(1));
    expect(screen.queryByText('failed')).toBeNull();
  });

  it('shows several toasts together in their order', () => {
    act(() => {
      notify('one');
      notify('two', 'info');
      notify('three', 'warning');
    });
    expect(screen.getAllByRole('status').map((toast) => toast.textContent)).toEqual(['one', 'two', 'three']);
  });
});

// jsdom lays nothing out: the column is 384×60 and the dialog's Save sits
// where a 1024×768 window puts it.
function layOut(save: { left: number; top: number }) {
  return vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
    if (this.getAttribute('aria-live')) return new DOMRect(0, 0, 384, 60);
    if (this.textContent === 'Save') return new DOMRect(save.left, save.top, 80, 36);
    return new DOMRect(0, 0, 0, 0);
  });
}

describe('toast placement beside a form', () => {
  afterEach(() => {
    vi.restoreAllMocks();
    document.documentElement.dir = '';
  });

  function showBesideDialog() {
    cleanup();
    render(
      <ToastProvider>
        <Grab />
        <div role="dialog">
          <button type="button">Save</button>
        </div>
      </ToastProvider>,
    );
    act(() => notify('saved'));
    return screen.getByRole('status').parentElement!;
  }

  it.each([
    { dir: 'rtl', save: { left: 40, top: 700 }, place: 'top' },
    { dir: 'ltr', save: { left: 900, top: 700 }, place: 'top' },
    { dir: 'ltr', save: { left: 40, top: 700 }, place: 'bottom' },
    { dir: 'rtl', save: { left: 40, top: 300 }, place: 'bottom' },
  ])('in $dir with Save at $save.left,$save.top the column sits at the $place', ({ dir, save, place }) => {
    document.documentElement.dir = dir;
    layOut(save);
    expect(showBesideDialog().dataset.place).toBe(place);
  });

  it('without a dialog it keeps clear of the focused form’s buttons only', () => {
    document.documentElement.dir = 'rtl';
    layOut({ left: 40, top: 700 });
    cleanup();
    render(
      <ToastProvider>
        <Grab />
        <form>
          <input aria-label="Notes" />
          <button type="submit">Save</button>
        </form>
      </ToastProvider>,
    );
    act(() => notify('one'));
    expect(screen.getByRole('status').parentElement!.dataset.place).toBe('bottom');
    screen.getByLabelText('Notes').focus();
    act(() => notify('two'));
    expect(screen.getAllByRole('status')[0].parentElement!.dataset.place).toBe('top');
  });
});
