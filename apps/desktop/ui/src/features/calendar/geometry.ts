// The arithmetic of the time grid: which minutes it shows, how appointments
// share lanes when they overlap, where the closed hours lie and what a drag
// turns into. Pure functions, so the grid only draws.
import type { DayAvailability, MinuteRange } from '../../shared/calendar/queries';

export const SLOT_PX = 22;
// The shade of closed time: the grid's closed hours and the month's closed days.
export const CLOSED_SHADE = 'bg-slate-900/[0.06]';
export const MIN_BLOCK_PX = 18;

export type { DayAvailability, MinuteRange };

export interface Placed {
  startMin: number | null;
  durationMin: number;
}

export const pixelsPerMinute = (slotMinutes: number) => SLOT_PX / slotMinutes;

// The first and last minutes shown: the clinic's calendar hours, widened to
// whole hours around every appointment that lies outside them.
export function shownMinutes(
  items: Placed[],
  calendarStartMin: number,
  calendarEndMin: number,
): { first: number; last: number } {
  let first = calendarStartMin;
  let last = calendarEndMin;
  for (const item of items) {
    if (item.startMin === null) continue;
    first = Math.min(first, Math.floor(item.startMin / 60) * 60);
    last = Math.max(last, Math.min(1440, item.startMin + item.durationMin));
  }
  return { first, last: Math.min(1440, Math.ceil(last / 60) * 60) };
}

export interface Lane {
  lane: number;
  lanes: number;
}

// Lanes per column: overlapping blocks form a cluster and sit side by side;
// every block of a cluster learns how many lanes the cluster opened.
export function assignLanes<T extends { id: string; startMin: number; durationMin: number }>(
  items: T[],
): Map<string, Lane> {
  const sorted = [...items].sort((a, b) => a.startMin - b.startMin || b.durationMin - a.durationMin);
  const result = new Map<string, Lane>();
  let laneEnds: number[] = [];
  let cluster: string[] = [];
  let latestEnd = -Infinity;
  const close = () => {
    for (const id of cluster) result.get(id)!.lanes = laneEnds.length;
    cluster = [];
    laneEnds = [];
  };
  for (const item of sorted) {
    const end = item.startMin + item.durationMin;
    if (item.startMin >= latestEnd && cluster.length > 0) close();
    let lane = laneEnds.findIndex((laneEnd) => laneEnd <= item.startMin);
    if (lane < 0) {
      lane = laneEnds.length;
      laneEnds.push(end);
    } else laneEnds[lane] = end;
    latestEnd = Math.max(latestEnd, end);
    result.set(item.id, { lane, lanes: 0 });
    cluster.push(item.id);
  }
  if (cluster.length > 0) close();
  return result;
}

export interface ColumnShade {
  spans: MinuteRange[];
  note: 'clinicClosed' | 'off' | null;
}

// The shaded spans of one column on one date, and the note its header carries.
export function columnShade(options: {
  first: number;
  last: number;
  date: string;
  weekday: number;
  weekendDays: number[];
  doctorId: string | null;
  dayHours: Record<string, DayAvailability> | undefined;
}): ColumnShade {
  const { first, last, weekday, weekendDays, doctorId, dayHours } = options;
  const whole = { spans: [{ start: first, end: last }] };
  if (doctorId === null) {
    const entries = Object.values(dayHours ?? {});
    const closed =
      weekendDays.includes(weekday) || (entries.length > 0 && entries.every((entry) => entry.kind === 'clinicClosed'));
    return closed ? { ...whole, note: 'clinicClosed' } : { spans: [], note: null };
  }
  const entry = dayHours?.[doctorId];
  if (!entry || entry.kind !== 'working')
    return { ...whole, note: entry?.kind === 'clinicClosed' ? 'clinicClosed' : 'off' };
  const spans: MinuteRange[] = [];
  let cursor = first;
  for (const interval of [...entry.intervals].sort((a, b) => a.start - b.start)) {
    if (interval.start > cursor) spans.push({ start: cursor, end: Math.min(interval.start, last) });
    cursor = Math.max(cursor, interval.end);
  }
  if (cursor < last) spans.push({ start: cursor, end: last });
  return { spans: spans.filter((span) => span.end > span.start), note: null };
}

// The whole-slot change of a vertical pointer distance.
export function slotChange(deltaY: number, slotMinutes: number): number {
  return Math.round(deltaY / pixelsPerMinute(slotMinutes) / slotMinutes) * slotMinutes;
}

export function movedStart(startMin: number, change: number, slotMinutes: number): number {
  return Math.min(1440 - slotMinutes, Math.max(0, startMin + change));
}

export function resizedDuration(durationMin: number, change: number, slotMinutes: number): number {
  return Math.max(slotMinutes, durationMin + change);
}

export function blockHeight(durationMin: number, slotMinutes: number): number {
  return Math.max(MIN_BLOCK_PX, durationMin * pixelsPerMinute(slotMinutes));
}

// The start minute of a click at a vertical offset inside a column.
export function clickedMinute(offsetY: number, first: number, slotMinutes: number): number {
  const minute = first + offsetY / pixelsPerMinute(slotMinutes);
  return Math.floor(minute / slotMinutes) * slotMinutes;
}
