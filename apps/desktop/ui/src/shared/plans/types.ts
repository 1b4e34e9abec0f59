// The plan records as the plan commands send them.
export type PlanStatus = 'draft' | 'accepted' | 'completed' | 'cancelled';
export type ItemStatus = 'planned' | 'in_progress' | 'done' | 'declined';
export type Scope = 'tooth' | 'surface' | 'arch' | 'mouth';

export interface PlanTotals {
  plannedPt: number;
  donePt: number;
  remainingPt: number;
  items: number;
  doneItems: number;
}

export interface Plan {
  id: string;
  patientId: string;
  title: string | null;
  status: PlanStatus;
  doctorId: string | null;
  acceptedAt: number | null;
  notes: string | null;
  createdAt: number;
  totals: PlanTotals;
}

export interface PlanItem {
  id: string;
  planId: string;
  phaseId: string | null;
  procedureId: string;
  nameAr: string | null;
  nameEn: string | null;
  scope: Scope;
  tooth: number | null;
  surfaces: string | null;
  arch: string | null;
  description: string | null;
  qty: number;
  unitPricePt: number;
  lineTotalPt: number;
  status: ItemStatus;
  sort: number;
  declinedOn: string | null;
  declinedReason: string | null;
}

export interface PlanPhase {
  id: string;
  name: string;
  sort: number;
  totals: PlanTotals;
}

export interface TargetGroup {
  key: string;
  tooth: number | null;
  arch: string | null;
  totals: PlanTotals;
}

export interface PlanView {
  plan: Plan;
  phases: PlanPhase[];
  items: PlanItem[];
  unphased: PlanTotals;
  byTarget: TargetGroup[];
}

export interface OpenPlanItem {
  planTitle: string | null;
  planId: string;
  planStatus: PlanStatus;
  item: PlanItem;
}

export interface ToothMark {
  tooth: number;
  total: number;
  done: number;
}

export interface PerformedProcedure {
  id: string;
  visitId: string;
  planItemId: string | null;
  procedureId: string;
  nameAr: string | null;
  nameEn: string | null;
  doctorId: string | null;
  tooth: number | null;
  surfaces: string | null;
  arch: string | null;
  qty: number;
  unitPricePt: number;
  lineTotalPt: number;
  performedAt: number;
  notes: string | null;
  voidsId: string | null;
  voided: boolean;
}

export type { ChartMeta, ChartTooth } from '../chart/chart';
