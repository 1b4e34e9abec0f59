// What the plan screens work out from a plan: who may change it, which status
// moves it offers, its tooth marks, its items by phase, and how its amounts,
// teeth and surfaces are written.
import type { QueryClient } from '@tanstack/react-query';
import type { TFunction } from 'i18next';
import { displaySurfaces } from '../../shared/chart/chart';
import { isCalendarDay } from '../../shared/format/calendar';
import type { ChartMeta, PlanItem, PlanPhase, PlanStatus, PlanView } from '../../shared/plans/types';
import type { KeyPrefix } from '../../lib/cache/refresh_groups';
import { PLAN_MARKS_KEY } from '../../shared/chart/queries';
import { PLAN_KEY, PLAN_OPEN_KEY, PLANS_KEY } from '../../shared/plans/queries';
import { VISIT_KEY, VISITS_KEY } from '../../shared/visits/visit_record';

export interface PlanFlags {
  locked: boolean;
  editable: boolean;
  canAddItems: boolean;
  canReconsider: boolean;
}

// A deleted or merged patient's plans can only be viewed and printed.
export function planFlags(status: PlanStatus, locked: boolean): PlanFlags {
  const editable = !locked && (status === 'draft' || status === 'accepted');
  return {
    locked,
    editable,
    canAddItems: editable || (!locked && status === 'completed'),
    canReconsider: !locked && status !== 'cancelled',
  };
}

export type StatusAction = 'accept' | 'complete' | 'unaccept' | 'cancelPlan' | 'reopen';

// The status buttons the transition table allows, in their order, with the status each sends.
export function statusActions(view: Pick<PlanView, 'plan'>): { action: StatusAction; status: PlanStatus }[] {
  const { status, totals } = view.plan;
  const out: { action: StatusAction; status: PlanStatus }[] = [];
  if (status === 'draft') out.push({ action: 'accept', status: 'accepted' });
  if (status === 'accepted' && totals.items > 0 && totals.doneItems === totals.items)
    out.push({ action: 'complete', status: 'completed' });
  if (status === 'accepted' && totals.doneItems === 0) out.push({ action: 'unaccept', status: 'draft' });
  if (status === 'draft' || status === 'accepted') out.push({ action: 'cancelPlan', status: 'cancelled' });
  if (status === 'completed') out.push({ action: 'reopen', status: 'accepted' });
  if (status === 'cancelled') out.push({ action: 'reopen', status: 'draft' });
  return out;
}

export function canDeletePlan(view: Pick<PlanView, 'plan'>): boolean {
  return view.plan.totals.doneItems === 0;
}

// Per tooth, the plan's items on it that are not declined, and how many are done.
export function planToothMarks(items: PlanItem[]): Map<number, { total: number; done: number }> {
  const marks = new Map<number, { total: number; done: number }>();
  for (const item of items) {
    if (item.tooth === null || item.status === 'declined') continue;
    const mark = marks.get(item.tooth) ?? { total: 0, done: 0 };
    mark.total += 1;
    if (item.status === 'done') mark.done += 1;
    marks.set(item.tooth, mark);
  }
  return marks;
}

export interface PhaseGroup {
  phase: PlanPhase | null;
  items: PlanItem[];
}

// One group per phase in the plan's order, then the items whose phase is none
// of them (left out when there are none).
export function itemsByPhase(view: Pick<PlanView, 'phases' | 'items'>): PhaseGroup[] {
  const known = new Set(view.phases.map((p) => p.id));
  const groups: PhaseGroup[] = view.phases.map((phase) => ({
    phase,
    items: view.items.filter((i) => i.phaseId === phase.id),
  }));
  const rest = view.items.filter((i) => i.phaseId === null || !known.has(i.phaseId));
  if (rest.length > 0) groups.push({ phase: null, items: rest });
  return groups;
}

// The phase ids with the one at `index` moved one place up (-1) or down (+1).
export function movedPhaseIds(phases: PlanPhase[], index: number, delta: -1 | 1): string[] | null {
  const target = index + delta;
  if (target < 0 || target >= phases.length) return null;
  const ids = phases.map((p) => p.id);
  [ids[index], ids[target]] = [ids[target], ids[index]];
  return ids;
}

// An amount the screen can show: a saturated or otherwise unsafe one reads "—".
export function moneyText(piastres: number, format: (piastres: number) => string): string {
  return Number.isSafeInteger(piastres) ? format(piastres) : '—';
}

export function isFrontTooth(tooth: number, meta?: ChartMeta | null): boolean {
  const entry = meta?.teeth.find((t) => t.fdi === tooth);
  if (entry) return entry.anterior;
  const unit = tooth % 10;
  return unit >= 1 && unit <= 3;
}

// Stored letters in the tooth's own notation: I for O and F for B on front teeth.
export function surfacesShown(surfaces: string, tooth: number | null, meta?: ChartMeta | null): string {
  return tooth === null ? surfaces : displaySurfaces(surfaces, isFrontTooth(tooth, meta));
}

// The tooth's label in the clinic's numbering.
export function toothText(tooth: number, meta?: ChartMeta | null): string {
  return meta?.teeth.find((t) => t.fdi === tooth)?.text ?? String(tooth);
}

export function archName(t: TFunction, arch: string | null): string | null {
  return arch === 'upper' || arch === 'lower' ? t(`plans.archs.${arch}`) : null;
}

export function planTitle(t: TFunction, title: string | null): string {
  return title ?? t('plans.untitled');
}

// A real calendar day written YYYY-MM-DD.
export function isIsoDay(text: string): boolean {
  return /^\d{4}-\d{2}-\d{2}$/.test(text) && isCalendarDay(text);
}

// The cached queries a plan change makes stale: the plans' refresh group.
export const PLAN_QUERY_KEYS: readonly KeyPrefix[] = [
  PLANS_KEY,
  PLAN_KEY,
  PLAN_MARKS_KEY,
  PLAN_OPEN_KEY,
  VISITS_KEY,
  VISIT_KEY,
];

export async function reloadQueries(client: QueryClient, keys: readonly KeyPrefix[]): Promise<void> {
  await Promise.all(keys.map((queryKey) => client.invalidateQueries({ queryKey })));
}
