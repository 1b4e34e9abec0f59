import { act, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { describe, expect, it } from 'vitest';
import { nextRadioIndex, RadioButtons } from './RadioButtons';

describe('radio buttons', () => {
  it('move with the arrows, left and right swapped in right to left', () => {
    const cases: [string, number, boolean, number | null][] = [
      ['ArrowRight', 0, false, 1],
      ['ArrowLeft', 0, false, 2],
      ['ArrowRight', 0, true, 2],
      ['ArrowLeft', 0, true, 1],
      ['ArrowDown', 2, true, 0],
      ['ArrowUp', 1, false, 0],
      ['Home', 2, false, 0],
      ['End', 0, true, 2],
      ['Enter', 1, false, null],
    ];
    for (const [key, from, rtl, to] of cases)
      expect(nextRadioIndex(key, from, 3, rtl), `${key} from ${from}, rtl ${rtl}`).toBe(to);
  });

  function Choice({ dir }: { dir: 'rtl' | 'ltr' }) {
    const [value, setValue] = useState<'ar' | 'en'>('ar');
    return (
      <div dir={dir} style={{ direction: dir }}>
        <RadioButtons
          aria-label="Language"
          value={value}
          onChange={setValue}
          options={[
            { value: 'ar', label: 'العربية' },
            { value: 'en', label: 'English' },
          ]}
          optionClassName={() => ''}
        />
      </div>
    );
  }

  it('are one Tab stop, and an arrow checks and focuses the next one', async () => {
    render(<Choice dir="rtl" />);
    const [arabic, english] = screen.getAllByRole('radio') as HTMLButtonElement[];
    expect([arabic.tabIndex, english.tabIndex]).toEqual([0, -1]);
    arabic.focus();
    await act(async () => fireEvent.keyDown(arabic, { key: 'ArrowLeft' }));
    expect(english.getAttribute('aria-checked')).toBe('true');
    expect(document.activeElement).toBe(english);
    expect([arabic.tabIndex, english.tabIndex]).toEqual([-1, 0]);
  });
});
