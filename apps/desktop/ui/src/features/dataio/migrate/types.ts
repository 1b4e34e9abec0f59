// The answers of the migration commands, as the wizard reads them, and the
// column mapping it edits and sends back.
export const IMPORT_FIELDS = [
  'fileNo',
  'name',
  'nameAr',
  'nameEn',
  'gender',
  'dob',
  'nationalId',
  'phone1',
  'phone2',
  'address',
  'notes',
  'category',
  'apptDate',
  'apptTime',
  'apptReason',
  'openingBalance',
] as const;
export type ImportField = (typeof IMPORT_FIELDS)[number];

export type DateOrder = 'auto' | 'dmy' | 'mdy' | 'ymd';
export type ImportAction = 'create' | 'skip' | 'merge';

export interface FieldMap {
  field: ImportField;
  column: number;
}

export interface Mapping {
  headerRow: number;
  fields: FieldMap[];
  dateOrder: DateOrder;
  keepOldNumbers: boolean;
  defaultAction: ImportAction;
  doctorId: string | null;
  chairId: string | null;
  apptMinutes: number;
}

export interface SheetView {
  sheet: number;
  headers: string[];
  sample: string[][];
  rows: number;
  mapping: Mapping;
}

export interface SourceSheet {
  index: number;
  name: string;
  rows: number;
}

export interface PickResult {
  source: { fileName: string; sheets: SourceSheet[] };
  view: SheetView;
}

export interface NumberOutlier {
  row: number;
  number: number;
  nextHighest: number;
}

export interface MigrationSummary {
  rows: number;
  create: number;
  merge: number;
  skip: number;
  errors: number;
  warnings: number;
  duplicates: number;
  softDuplicates: number;
  appointments: number;
  balances: number;
  balanceTotalPt: number;
  keptNumbers: number;
  renumbered: number;
  nextNumber: number | null;
  numberOutliers: NumberOutlier[];
  numbersConfirmed: boolean;
  blocked: string | null;
  // Titles that look like a name whose columns are not mapped.
  unmappedNames: string[];
}

export interface PatientBrief {
  id: string;
  fileNumber: number | null;
  nameAr: string | null;
  nameEn: string | null;
}

export interface DuplicateHint {
  existing: PatientBrief | null;
  inFileRow: number | null;
  strong: boolean;
  reasons: { kind: string }[];
}

export interface RowIssue {
  code: string;
  field: string | null;
  error: boolean;
  // The sum a warning names ("credit_not_imported"), in piastres.
  amountPt?: number;
  // The limit of a text refused as too long ("text_too_long").
  limit?: number;
}

export interface RowView {
  row: number;
  name: string;
  issues: RowIssue[];
  dup: DuplicateHint | null;
  action: ImportAction;
  phone: string | null;
  oldNumber: string | null;
}

export interface RowsPage {
  rows: RowView[];
  total: number;
}

export interface MigrationResult {
  created: number;
  merged: number;
  skipped: number;
  appointments: number;
  balances: number;
}

export interface SavedMapping {
  name: string;
}
