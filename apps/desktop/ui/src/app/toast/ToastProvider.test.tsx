import { act, render, screen } from '@testing-library/react';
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
