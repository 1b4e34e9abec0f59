// The label maps sent with workbook commands and the text of an issue code.
import type { i18n, TFunction } from 'i18next';
import type { Dictionary } from '../../lib/i18n/types';
import { MAX_PATIENT_TEXT } from '../../shared/forms/schemas/patients';

// Every text under `subtree`, keyed by `prefix` + "." + its dotted path;
// anything that is neither a text nor an object is left out.
export function flattenLabels(prefix: string, subtree: unknown): Record<string, string> {
  const result: Record<string, string> = {};
  const walk = (path: string, node: unknown) => {
    if (typeof node === 'string') result[path] = node;
    else if (node && typeof node === 'object' && !Array.isArray(node)) {
      for (const [name, child] of Object.entries(node as Dictionary)) walk(`${path}.${name}`, child);
    }
  };
  if (subtree && typeof subtree === 'object')
    for (const [name, child] of Object.entries(subtree)) walk(`${prefix}.${name}`, child);
  return result;
}

// The sheet titles and column headers of the export, in the current language.
export function exportLabels(translation: i18n): Record<string, string> {
  const bundle = translation.getResourceBundle(translation.language, 'translation') as Dictionary | undefined;
  return flattenLabels('xl', bundle?.xl);
}

// The problem report's texts: the issue texts, the report's own words and the
// actions, each group moved from "dataio." to "import.".
export function reportLabels(translation: i18n): Record<string, string> {
  const bundle = translation.getResourceBundle(translation.language, 'translation') as Dictionary | undefined;
  const dataio = bundle?.dataio as Dictionary | undefined;
  const labels: Record<string, string> = {};
  for (const group of ['issue', 'report', 'act'])
    Object.assign(labels, flattenLabels(`import.${group}`, dataio?.[group]));
  labels['import.report.row'] = translation.t('dataio.report.row');
  // The one limit a migrated row can break is what a patient's text holds.
  labels['import.issue.text_too_long'] = issueText(translation.t, 'text_too_long', MAX_PATIENT_TEXT);
  return labels;
}

// The workbooks are written right to left unless the interface is in English.
export function isRtl(translation: i18n): boolean {
  return translation.language !== 'en';
}

// The issue's own text, else the error text of the same code, else the code;
// an issue that names a limit (a text refused as too long) gives it as the
// count the words agree with.
export function issueText(t: TFunction, code: string, limit?: number): string {
  const options = limit === undefined ? { defaultValue: code } : { defaultValue: code, count: limit };
  return t([`dataio.issue.${code}`, `errors.${code}`], options);
}

// The headers of an issue's columns (one key, or several joined by ","), as
// the export names them.
export function issueColumns(t: TFunction, sheet: string, column: string): string {
  return column
    .split(',')
    .map((key) => t(`xl.col.${sheet}.${key}`, { defaultValue: key }))
    .join(t('dataio.reimport.columnsJoin'));
}
