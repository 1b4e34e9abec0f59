// The answers of the Data screen's commands, for the tests of its panes and
// of the screens at the window's sizes: a migration's file, sheet, mapping,
// summary and review rows, and a re-import's preview.
import type { ReimportPreview, ReimportSheetSummary } from '../features/dataio/types';
import type {
  DuplicateHint,
  Mapping,
  MigrationSummary,
  PickResult,
  RowView,
  SheetView,
} from '../features/dataio/migrate/types';

export function importMapping(change: Partial<Mapping> = {}): Mapping {
  return {
    headerRow: 0,
    fields: [
      { field: 'name', column: 0 },
      { field: 'phone2', column: 1 },
      { field: 'dob', column: 2 },
    ],
    dateOrder: 'auto',
    keepOldNumbers: true,
    defaultAction: 'skip',
    doctorId: null,
    chairId: null,
    apptMinutes: 30,
    ...change,
  };
}

export function sheetView(change: Partial<SheetView> = {}): SheetView {
  return {
    sheet: 0,
    headers: ['Patient', 'Mobile', 'Birth', ''],
    sample: [
      ['Ahmed Ali', '01001234567', '', 'x'],
      ['Mona Adel', '01101234567', '3/4/1990', 'y'],
    ],
    rows: 2,
    mapping: importMapping(),
    ...change,
  };
}

export function pickResult(change: Partial<PickResult['source']> = {}, shown: SheetView = sheetView()): PickResult {
  return {
    source: {
      fileName: 'old-clinic.xlsx',
      sheets: [
        { index: 0, name: 'Patients', rows: 2 },
        { index: 1, name: 'Old', rows: 1200 },
      ],
      ...change,
    },
    view: shown,
  };
}

export function migrationSummary(change: Partial<MigrationSummary> = {}): MigrationSummary {
  return {
    rows: 2,
    create: 2,
    merge: 0,
    skip: 0,
    errors: 0,
    warnings: 0,
    duplicates: 0,
    softDuplicates: 0,
    appointments: 0,
    balances: 0,
    balanceTotalPt: 0,
    keptNumbers: 0,
    renumbered: 0,
    nextNumber: null,
    numberOutliers: [],
    numbersConfirmed: false,
    blocked: null,
    unmappedNames: [],
    ...change,
  };
}

export function duplicateHint(change: Partial<DuplicateHint> = {}): DuplicateHint {
  return {
    existing: { id: 'p1', fileNumber: 7, nameAr: 'منى', nameEn: 'Mona' },
    inFileRow: null,
    strong: false,
    reasons: [],
    ...change,
  };
}

export function rowView(change: Partial<RowView> = {}): RowView {
  return {
    row: 2,
    name: 'Ahmed Ali',
    issues: [],
    dup: null,
    action: 'create',
    phone: null,
    oldNumber: null,
    ...change,
  };
}

// The patients sheet of a re-import's preview.
export function patientsSheet(change: Partial<ReimportSheetSummary> = {}): ReimportSheetSummary {
  return {
    key: 'patients',
    name: 'Patients',
    create: 1,
    update: 2,
    unchanged: 30,
    protected: 0,
    errors: 0,
    notHere: 0,
    ...change,
  };
}

export function reimportPreview(change: Partial<ReimportPreview> = {}): ReimportPreview {
  return {
    fileName: 'clinic.xlsx',
    sheets: [
      patientsSheet(),
      { key: 'invoices', name: 'Invoices', create: 0, update: 0, unchanged: 0, protected: 12, errors: 0, notHere: 0 },
    ],
    create: 1,
    update: 2,
    skip: 42,
    errors: 0,
    kept: 0,
    notHere: 0,
    issues: [],
    blocked: null,
    ...change,
  };
}
