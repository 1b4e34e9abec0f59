import type { i18n as I18n } from 'i18next';

// The translated name of a stored table, or the table's own name without one.
export function tableName(i18n: I18n, tbl: string): string {
  const key = `tables.${tbl}`;
  return i18n.exists(key) ? i18n.t(key) : tbl;
}
