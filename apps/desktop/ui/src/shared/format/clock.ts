// Times of day: "HH:MM" texts or whole minutes since midnight (1,440 is "24:00").

const CLOCK_PATTERN = /^(\d{1,2}):(\d{2})$/;

// Minutes from "H:MM" or "HH:MM" (spaces around ignored); 24 only as "24:00".
export function parseClock(text: string): number | null {
  const match = CLOCK_PATTERN.exec(text.trim());
  if (!match) return null;
  const hour = Number(match[1]);
  const minute = Number(match[2]);
  if (minute > 59 || hour > 24 || (hour === 24 && minute !== 0)) return null;
  return hour * 60 + minute;
}

export function formatClock(minutes: number): string {
  return `${String(Math.floor(minutes / 60)).padStart(2, '0')}:${String(minutes % 60).padStart(2, '0')}`;
}

export interface ClockParts {
  hour: number;
  minute: number;
  pm: boolean;
}

// The 12-hour form of a clock text; "24:00" reads as 12 AM.
export function clockToParts(text: string): ClockParts | null {
  const minutes = parseClock(text);
  if (minutes === null) return null;
  const hour = Math.floor(minutes / 60) % 24;
  return { hour: hour % 12 === 0 ? 12 : hour % 12, minute: minutes % 60, pm: hour >= 12 };
}

// Back to "HH:MM"; with endOfDay, 12 AM and minute 0 give "24:00".
export function partsToClock(parts: ClockParts, endOfDay = false): string {
  if (endOfDay && parts.hour === 12 && !parts.pm && parts.minute === 0) return '24:00';
  return formatClock(((parts.hour % 12) + (parts.pm ? 12 : 0)) * 60 + parts.minute);
}
