// The answers of the export and re-import commands, as the panes read them.
export interface ExportSheetCount {
  key: string;
  rows: number;
}

export interface ExportAnswer {
  fileName: string;
  summary: { sheets: ExportSheetCount[]; totalRows: number };
}

export interface ReimportSheetSummary {
  key: string;
  name: string;
  create: number;
  update: number;
  unchanged: number;
  protected: number;
  errors: number;
  // Rows naming records made on another computer that have not synced here.
  notHere: number;
}

export interface ReimportIssue {
  sheet: string;
  row: number;
  code: string;
  column: string | null;
  // The limit of a text refused as too long ("text_too_long").
  limit?: number;
}

export interface ReimportPreview {
  fileName: string;
  sheets: ReimportSheetSummary[];
  create: number;
  update: number;
  skip: number;
  errors: number;
  // Rows changed here after the export, which stay as they are here.
  kept: number;
  // Rows naming records not synced here yet: skipped, but no fault of the file.
  notHere: number;
  issues: ReimportIssue[];
  blocked: string | null;
}

export interface ReimportResult {
  created: number;
  updated: number;
}

// Applying needs something to write and no blocking reason.
export function canApply(preview: ReimportPreview): boolean {
  return preview.create + preview.update > 0 && !preview.blocked;
}

export function nothingToChange(preview: ReimportPreview): boolean {
  return preview.create + preview.update === 0 && preview.errors === 0 && preview.notHere === 0;
}
