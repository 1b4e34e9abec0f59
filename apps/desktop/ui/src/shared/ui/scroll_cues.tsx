// Cues at the edges of a row that scrolls sideways: a fade and an arrow at
// each edge past which more of the row lies, so that a tab cut by a narrow
// window is seen to be there. Drawn only; the controls stay reachable by Tab.
import { ChevronLeft, ChevronRight } from 'lucide-react';
import { useEffect, useState } from 'react';

export interface ScrollEdges {
  start: boolean;
  end: boolean;
}

// How far the row is scrolled from its start, whatever the direction (a
// right-to-left row scrolls to negative offsets).
export function edgesOf(row: { scrollWidth: number; clientWidth: number; scrollLeft: number }): ScrollEdges {
  const hidden = row.scrollWidth - row.clientWidth;
  const scrolled = Math.abs(row.scrollLeft);
  return { start: scrolled > 1, end: hidden - scrolled > 1 };
}

// The edges of `row` (the element itself, from a ref callback: it may be
// drawn after the screen), measured again as it scrolls or changes size.
export function useScrollEdges(row: HTMLElement | null): ScrollEdges {
  const [edges, setEdges] = useState<ScrollEdges>({ start: false, end: false });
  useEffect(() => {
    if (!row) return undefined;
    const measure = () => {
      const next = edgesOf(row);
      setEdges((now) => (now.start === next.start && now.end === next.end ? now : next));
    };
    measure();
    row.addEventListener('scroll', measure, { passive: true });
    const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(measure);
    // The row's own box keeps its size while its content grows (fonts
    // arriving, a count appearing in a tab): the items are watched too.
    observer?.observe(row);
    for (const item of row.children) observer?.observe(item);
    return () => {
      row.removeEventListener('scroll', measure);
      observer?.disconnect();
    };
  }, [row]);
  return edges;
}

// The width of a cue (w-10), which covers the row's edge.
const CUE_PX = 40;

// Scrolls `row` sideways, only as far as needed, so that `item` stands clear
// of the cues; the page itself does not move. Offsets to the right grow in
// either direction, so one measure serves both.
export function revealInRow(row: HTMLElement, item: HTMLElement): void {
  const box = row.getBoundingClientRect();
  const shown = item.getBoundingClientRect();
  const cue = Math.min(CUE_PX, Math.max(0, (box.width - shown.width) / 2));
  if (shown.left < box.left + cue) row.scrollLeft -= box.left + cue - shown.left;
  else if (shown.right > box.right - cue) row.scrollLeft += shown.right - (box.right - cue);
}

// The two cues, for a `relative` box around the row.
export function ScrollCues({ edges }: { edges: ScrollEdges }) {
  const cue = (edge: 'start' | 'end') => {
    // The arrow points the way the hidden part lies in either direction.
    const Arrow = edge === 'end' ? ChevronRight : ChevronLeft;
    return (
      <div
        data-scroll-cue={edge}
        aria-hidden="true"
        className={`pointer-events-none absolute inset-y-0 flex w-10 items-center ${edge === 'end' ? 'end-0 justify-end ltr:bg-gradient-to-l rtl:bg-gradient-to-r' : 'start-0 justify-start ltr:bg-gradient-to-r rtl:bg-gradient-to-l'} from-slate-50 via-slate-50/90 to-transparent`}
      >
        <Arrow className="size-4 text-slate-500 rtl:-scale-x-100" />
      </div>
    );
  };
  return (
    <>
      {edges.start && cue('start')}
      {edges.end && cue('end')}
    </>
  );
}
