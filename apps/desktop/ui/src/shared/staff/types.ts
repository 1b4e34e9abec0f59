// The records the staff tabs read, as the commands answer them.
export interface Named {
  id: string;
  nameAr: string | null;
  nameEn: string | null;
}

export interface Branch extends Named {
  isDefault: boolean;
}

export interface Chair extends Named {
  branchId: string | null;
  active: boolean;
}

export interface Doctor extends Named {
  userId: string | null;
  color: string;
  specialty: string | null;
  phone: string | null;
  active: boolean;
}

export interface WorkInterval {
  weekday: number;
  start: number;
  end: number;
}

export interface ScheduleException {
  id: string;
  doctorId: string | null;
  dateFrom: string;
  dateTo: string;
  kind: 'off' | 'custom';
  intervals: { start: number; end: number }[];
  reason: string | null;
}

export type Scope = 'tooth' | 'surface' | 'arch' | 'mouth';

export interface Procedure extends Named {
  code: string | null;
  defaultDurationMin: number | null;
  defaultPricePt: number;
  categoryId: string | null;
  scope: Scope;
  chartEffect: string | null;
  active: boolean;
  vatExempt: boolean;
}

export interface ProcedureCategory extends Named {
  active: boolean;
}

// A trimmed text, or null when nothing is left.
export function textOrNull(value: string | null | undefined): string | null {
  const trimmed = (value ?? '').trim();
  return trimmed === '' ? null : trimmed;
}
