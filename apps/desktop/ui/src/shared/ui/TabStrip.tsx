// A row of tabs over a panel: one row that scrolls sideways on a narrow
// window rather than leaving a tab alone on a second row, with a cue at the
// edge past which tabs lie. The row is one Tab stop, the selected tab; the
// arrow keys move along it in the reading direction and Home and End go to
// its ends, choosing the tab they reach. A tab that takes the focus or the
// selection is scrolled into the row's view.
import { useEffect, useState, type KeyboardEvent, type ReactNode } from 'react';
import { revealInRow, ScrollCues, useScrollEdges } from './scroll_cues';

// The step an arrow key takes along the row: forward is the reading direction.
function stepOf(key: string, rightToLeft: boolean): number {
  if (key === 'ArrowRight') return rightToLeft ? -1 : 1;
  if (key === 'ArrowLeft') return rightToLeft ? 1 : -1;
  return 0;
}

export function TabStrip<Name extends string>({
  tabs,
  selected,
  onSelect,
  label,
  idOf,
  controls,
}: {
  tabs: readonly Name[];
  selected: Name;
  onSelect: (name: Name) => void;
  // What a tab shows: its name, and anything beside it (a count).
  label: (name: Name) => ReactNode;
  // Each tab's element id, for the panel that names itself by its tab.
  idOf: (name: Name) => string;
  // The id of the panel the tabs show.
  controls: string;
}) {
  const [row, setRow] = useState<HTMLDivElement | null>(null);
  const edges = useScrollEdges(row);
  const selectedId = idOf(selected);
  useEffect(() => {
    const tab = row && document.getElementById(selectedId);
    if (row && tab) revealInRow(row, tab);
  }, [row, selectedId]);
  const move = (event: KeyboardEvent<HTMLButtonElement>, from: Name) => {
    const index = tabs.indexOf(from);
    const step = stepOf(event.key, event.currentTarget.closest('[dir]')?.getAttribute('dir') === 'rtl');
    const next =
      event.key === 'Home'
        ? tabs[0]
        : event.key === 'End'
          ? tabs[tabs.length - 1]
          : step !== 0
            ? tabs[(index + step + tabs.length) % tabs.length]
            : undefined;
    if (next === undefined) return;
    event.preventDefault();
    onSelect(next);
    document.getElementById(idOf(next))?.focus();
  };
  return (
    <div className="relative">
      <div ref={setRow} role="tablist" className="flex gap-0.5 overflow-x-auto border-b border-slate-200">
        {tabs.map((name) => (
          <button
            key={name}
            id={idOf(name)}
            type="button"
            role="tab"
            aria-selected={selected === name}
            aria-controls={controls}
            tabIndex={selected === name ? 0 : -1}
            onClick={() => onSelect(name)}
            onFocus={(event) => row && revealInRow(row, event.currentTarget)}
            onKeyDown={(event) => move(event, name)}
            className={`shrink-0 whitespace-nowrap rounded-t-md px-2.5 py-2 text-sm ${selected === name ? 'border-b-2 border-[#1f5f8b] font-medium text-[#1f5f8b]' : 'text-slate-600 hover:bg-slate-100'}`}
          >
            {label(name)}
          </button>
        ))}
      </div>
      <ScrollCues edges={edges} />
    </div>
  );
}
