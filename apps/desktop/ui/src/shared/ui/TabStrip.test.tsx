import { fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { describe, expect, it } from 'vitest';
import { TabStrip } from './TabStrip';

const TABS = ['first', 'second', 'third', 'fourth'] as const;
type Tab = (typeof TABS)[number];

function Strip() {
  const [tab, setTab] = useState<Tab>('second');
  return (
    <>
      <TabStrip
        tabs={TABS}
        selected={tab}
        onSelect={setTab}
        idOf={(name) => `tab-${name}`}
        controls="panel"
        label={(name) => name}
      />
      <div id="panel" role="tabpanel" aria-labelledby={`tab-${tab}`} />
    </>
  );
}

const focusedTab = () => (document.activeElement as HTMLElement | null)?.textContent;
const selectedTab = () =>
  screen.getAllByRole('tab').find((tab) => tab.getAttribute('aria-selected') === 'true')?.textContent;

describe('tab strip', () => {
  // From "second": the key, in which reading direction, and the tab it reaches.
  it.each([
    ['ArrowRight', 'ltr', 'third'],
    ['ArrowLeft', 'ltr', 'first'],
    ['ArrowRight', 'rtl', 'first'],
    ['ArrowLeft', 'rtl', 'third'],
    ['Home', 'rtl', 'first'],
    ['End', 'ltr', 'fourth'],
  ] as const)('%s in %s chooses and focuses "%s"', (key, dir, reached) => {
    document.documentElement.dir = dir;
    render(<Strip />);
    screen.getByRole('tab', { name: 'second' }).focus();
    fireEvent.keyDown(document.activeElement!, { key });
    expect([selectedTab(), focusedTab()]).toEqual([reached, reached]);
    expect(screen.getByRole('tabpanel').getAttribute('aria-labelledby')).toBe(`tab-${reached}`);
    document.documentElement.dir = '';
  });

  it('is one Tab stop, wraps at its ends and leaves other keys alone', () => {
    render(<Strip />);
    expect(screen.getAllByRole('tab').map((tab) => tab.tabIndex)).toEqual([-1, 0, -1, -1]);
    const fourth = screen.getByRole('tab', { name: 'fourth' });
    fireEvent.click(fourth);
    expect(screen.getAllByRole('tab').map((tab) => tab.tabIndex)).toEqual([-1, -1, -1, 0]);
    fourth.focus();
    fireEvent.keyDown(fourth, { key: 'ArrowRight' });
    expect([selectedTab(), focusedTab()]).toEqual(['first', 'first']);
    fireEvent.keyDown(document.activeElement!, { key: 'a' });
    expect(selectedTab()).toBe('first');
    expect(screen.getAllByRole('tab').every((tab) => tab.getAttribute('aria-controls') === 'panel')).toBe(true);
  });
});
