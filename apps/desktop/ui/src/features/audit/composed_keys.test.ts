// The audit log and the trash build the keys of actions and tables from the
// stored codes, so the dictionary check of literal keys cannot see them.
import { describe, expect, it } from 'vitest';
import { ar, en } from '../../app/i18n/dictionaries';
import type { Dictionary } from '../../lib/i18n/types';
import { AUDIT_AREAS } from './AuditScreen';

const text = (dictionary: Dictionary, key: string) =>
  key
    .split('.')
    .reduce<Dictionary | string | undefined>(
      (node, part) => (typeof node === 'object' ? node[part] : undefined),
      dictionary,
    );

const OPS: [string, string][] = [
  ['insert', 'Created'],
  ['update', 'Changed'],
  ['delete', 'Deleted'],
  ['restore', 'Restored'],
  ['conflict_lost', 'Sync conflict (lost value)'],
  ['merge', 'Merged'],
  ['import', 'Imported'],
];

const TABLES = [
  ...AUDIT_AREAS,
  'audit_log',
  'patients',
  'patient_phones',
  'medical_questions',
  'patient_medical_answers',
  'patient_alerts',
  'alert_acknowledgements',
  'attachments',
  'duplicate_candidates',
  'patient_merges',
  'doctors',
  'chairs',
  'doctor_schedules',
  'schedule_exceptions',
  'procedures_catalog',
  'appointments',
  'appointment_status_events',
  'message_templates',
  'visits',
  'tooth_findings',
  'treatment_plans',
  'treatment_plan_phases',
  'treatment_plan_items',
  'note_templates',
  'clinical_notes',
  'clinical_images',
  'procedure_categories',
  'payment_methods',
  'invoices',
];

describe('composed keys', () => {
  it.each(OPS)('audit.ops.%s reads "%s" and has an Arabic text', (op, english) => {
    expect(text(en, `audit.ops.${op}`)).toBe(english);
    expect(typeof text(ar, `audit.ops.${op}`)).toBe('string');
  });

  it.each(TABLES)('tables.%s has a text in both languages', (tbl) => {
    expect(typeof text(en, `tables.${tbl}`)).toBe('string');
    expect(typeof text(ar, `tables.${tbl}`)).toBe('string');
  });

  it.each(['backup', 'backup_failed', 'restore_backup', 'export'])(
    '%s has no action text and shows as its code',
    (op) => {
      expect(text(en, `audit.ops.${op}`)).toBeUndefined();
    },
  );
});
