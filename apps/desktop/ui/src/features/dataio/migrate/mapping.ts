// Rules of the column matching: one column per field and one field per
// column, the header texts the wizard shows, and what the map step reads off
// the working mapping.
import type { ImportField, Mapping, SheetView } from './types';

// Assigns column `column` (-1: none) to `field`: the field loses its old
// column, and the column its old field, so both stay unique.
export function assignColumn(mapping: Mapping, field: ImportField, column: number): Mapping {
  const fields = mapping.fields.filter((entry) => entry.field !== field && (column === -1 || entry.column !== column));
  if (column !== -1) fields.push({ field, column });
  return { ...mapping, fields };
}

export function columnOf(mapping: Mapping, field: ImportField): number {
  return mapping.fields.find((entry) => entry.field === field)?.column ?? -1;
}

// The field shown on a column's header: the first assignment of that column.
export function fieldOfColumn(mapping: Mapping, column: number): ImportField | undefined {
  return mapping.fields.find((entry) => entry.column === column)?.field;
}

export function isMapped(mapping: Mapping, field: ImportField): boolean {
  return columnOf(mapping, field) !== -1;
}

export function hasNameField(mapping: Mapping): boolean {
  return isMapped(mapping, 'name') || isMapped(mapping, 'nameAr') || isMapped(mapping, 'nameEn');
}

// A header's text, or "#" and its position from 1 when the file left it empty.
export function headerText(headers: string[], index: number): string {
  return headers[index] || `#${index + 1}`;
}

// The first non-empty sample text of the column mapped to date of birth.
export function sampleDate(view: SheetView, mapping: Mapping): string | null {
  const column = columnOf(mapping, 'dob');
  if (column === -1) return null;
  for (const row of view.sample) {
    const text = row[column];
    if (text) return text;
  }
  return null;
}

// The header row asked for when the field reads the number `typed` (shown
// from 1); an empty field (NaN) asks for the first row.
export function headerRowOf(typed: number): number {
  return Number.isFinite(typed) ? Math.max(0, Math.trunc(typed) - 1) : 0;
}

// The appointment length the field's number `typed` gives: a whole number of
// minutes, 0 for an empty field (the import raises it to its least).
export function minutesOf(typed: number): number {
  return Number.isFinite(typed) ? Math.max(0, Math.trunc(typed)) : 0;
}
