// A screen fetched with the texts draws without its fallback once fetched
// ahead, and keeps its state when drawn again after a first showing that
// waited.
import { act, render, screen } from '@testing-library/react';
import { Suspense, useState, type ReactNode } from 'react';
import { describe, expect, it } from 'vitest';
import { lazyWithTexts } from './lazy_with_texts';

function Counter({ label }: { label: string }) {
  const [count, setCount] = useState(0);
  return <button onClick={() => setCount(count + 1)}>{`${label} ${count}`}</button>;
}

const framed = (child: ReactNode) => <Suspense fallback={<p>waiting</p>}>{child}</Suspense>;

describe('a screen fetched with the texts', () => {
  it('draws at once, without its fallback, once fetched ahead', async () => {
    const Screen = lazyWithTexts(async () => ({ Counter }), 'Counter');
    await Screen.preload();
    render(framed(<Screen label="ready" />));
    expect(screen.queryByText('waiting')).toBeNull();
    expect(screen.getByRole('button').textContent).toBe('ready 0');
  });

  it('waits behind its fallback when not fetched, and keeps its state when drawn again', async () => {
    const Screen = lazyWithTexts(async () => ({ Counter }), 'Counter');
    const { rerender } = render(framed(<Screen label="first" />));
    expect(screen.getByText('waiting')).toBeTruthy();
    const button = await screen.findByRole('button');
    act(() => button.click());
    rerender(framed(<Screen label="again" />));
    expect(screen.getByRole('button').textContent).toBe('again 1');
  });

  it('fetches again after a failed fetch', async () => {
    let calls = 0;
    const Screen = lazyWithTexts(async () => {
      calls += 1;
      if (calls === 1) throw new Error('offline');
      return { Counter };
    }, 'Counter');
    await expect(Screen.preload()).rejects.toThrow('offline');
    await Screen.preload();
    render(framed(<Screen label="later" />));
    expect(screen.getByRole('button').textContent).toBe('later 0');
    expect(calls).toBe(2);
  });
});
