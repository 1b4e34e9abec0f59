import { describe, expect, it } from 'vitest';
import {
  assignLanes,
  blockHeight,
  clickedMinute,
  columnShade,
  movedStart,
  pixelsPerMinute,
  resizedDuration,
  shownMinutes,
  slotChange,
} from './geometry';

const at = (id: string, startMin: number, durationMin: number) => ({ id, startMin, durationMin });

describe('time grid geometry', () => {
  it('widens the shown minutes to whole hours around appointments', () => {
    expect(shownMinutes([{ startMin: 7 * 60 + 20, durationMin: 30 }], 540, 1020)).toEqual({ first: 420, last: 1020 });
    expect(shownMinutes([{ startMin: 23 * 60 + 30, durationMin: 60 }], 540, 1020)).toEqual({ first: 540, last: 1440 });
    expect(shownMinutes([{ startMin: null, durationMin: 30 }], 540, 1010)).toEqual({ first: 540, last: 1020 });
  });

  it('draws slots 22 pixels high and short blocks at least 18', () => {
    expect(pixelsPerMinute(15) * 15).toBe(22);
    expect(pixelsPerMinute(60) * 60).toBe(22);
    expect(blockHeight(5, 15)).toBe(18);
    expect(blockHeight(30, 15)).toBe(44);
  });

  it('puts overlapping blocks in lanes and starts a new cluster after them', () => {
    const lanes = assignLanes([at('a', 540, 60), at('b', 570, 60), at('c', 630, 30)]);
    expect(lanes.get('a')).toEqual({ lane: 0, lanes: 2 });
    expect(lanes.get('b')).toEqual({ lane: 1, lanes: 2 });
    expect(lanes.get('c')).toEqual({ lane: 0, lanes: 1 });
  });

  it('reuses a freed lane inside a cluster and puts the longer block first on a tie', () => {
    const lanes = assignLanes([at('short', 540, 30), at('long', 540, 120), at('later', 600, 30)]);
    expect(lanes.get('long')).toEqual({ lane: 0, lanes: 2 });
    expect(lanes.get('short')).toEqual({ lane: 1, lanes: 2 });
    expect(lanes.get('later')).toEqual({ lane: 1, lanes: 2 });
  });

  it('turns pointer distances into whole slots and keeps moves inside the day', () => {
    expect(slotChange(44, 15)).toBe(30);
    expect(slotChange(3, 15)).toBe(0);
    expect(slotChange((-40 * 22) / 15, 15)).toBe(-45);
    expect(resizedDuration(30, slotChange((-40 * 22) / 15, 15), 15)).toBe(15);
    expect(resizedDuration(30, slotChange(22, 15), 15)).toBe(45);
    expect(movedStart(23 * 60, 55, 15)).toBe(23 * 60 + 45);
    expect(movedStart(30, -60, 15)).toBe(0);
    expect(clickedMinute(50, 540, 15)).toBe(570);
  });

  const shade = (
    dayHours: Parameters<typeof columnShade>[0]['dayHours'],
    doctorId: string | null = 'd1',
    weekday = 1,
    weekendDays: number[] = [],
  ) => columnShade({ first: 420, last: 1200, date: '2026-01-05', weekday, weekendDays, doctorId, dayHours });

  it('shades the gaps of a working day and whole days that are off or closed', () => {
    const working = {
      d1: {
        kind: 'working' as const,
        intervals: [
          { start: 540, end: 720 },
          { start: 780, end: 1020 },
        ],
      },
    };
    expect(shade(working)).toEqual({
      spans: [
        { start: 420, end: 540 },
        { start: 720, end: 780 },
        { start: 1020, end: 1200 },
      ],
      note: null,
    });
    expect(shade({ d1: { kind: 'working', intervals: [] } })).toEqual({
      spans: [{ start: 420, end: 1200 }],
      note: null,
    });
    expect(shade({ d1: { kind: 'doctorOff' } }).note).toBe('off');
    expect(shade({}).note).toBe('off');
    expect(shade({ d1: { kind: 'clinicClosed' } })).toEqual({
      spans: [{ start: 420, end: 1200 }],
      note: 'clinicClosed',
    });
  });

  it('closes a column without a doctor on weekend days and when every doctor is closed', () => {
    expect(shade({ d1: { kind: 'working', intervals: [] } }, null, 5, [5]).note).toBe('clinicClosed');
    expect(shade({ d1: { kind: 'clinicClosed' }, d2: { kind: 'clinicClosed' } }, null).note).toBe('clinicClosed');
    expect(shade({ d1: { kind: 'clinicClosed' }, d2: { kind: 'doctorOff' } }, null)).toEqual({ spans: [], note: null });
  });
});
