// Visits, chart findings, plans and their items, notes, note templates and images.
import { z } from 'zod';
import { parseMoney } from '../../format/money';
import {
  ALWAYS,
  eitherLanguage,
  maxText,
  NO_KEY,
  optionalId,
  tooLong,
  trimmed,
  untrimmedMax,
  wholeNumber,
} from './fragments';

export const CHART_CONDITIONS = [
  'caries',
  'filling',
  'crown',
  'rct',
  'missing',
  'implant',
  'bridge',
  'extraction_needed',
  'other',
] as const;
export const WHOLE_TOOTH_CONDITIONS = ['crown', 'rct', 'missing', 'implant', 'bridge', 'extraction_needed'] as const;
export const NOTE_TEMPLATE_PLACEHOLDERS = [
  'patient_name',
  'date',
  'doctor',
  'tooth',
  'surfaces',
  'procedure',
  'clinic_name',
] as const;

const surfaces = () => z.string({ error: 'errors.invalid_surfaces' }).regex(/^[MODBL]*$/, 'errors.invalid_surfaces');
const tooth = () => z.number({ error: NO_KEY }).int(NO_KEY).nullable().optional();

export const visitSchema = z.object({ doctorId: optionalId(), chiefComplaint: maxText(500) });

export const chartFindingSchema = z.object({
  condition: z.enum(CHART_CONDITIONS, { error: 'errors.condition_required' }),
  surfaces: surfaces(),
  material: untrimmedMax(100),
  notes: untrimmedMax(500),
});

export const planSchema = z.object({ title: untrimmedMax(120), doctorId: optionalId(), notes: untrimmedMax(1000) });

// Also the record of unplanned performed work.
export const planItemSchema = z.object({
  procedureId: z.string({ error: 'errors.procedure_required' }).min(1, 'errors.procedure_required'),
  phaseId: optionalId(),
  surfaces: surfaces(),
  arch: z.enum(['', 'upper', 'lower'], { error: NO_KEY }),
  qty: wholeNumber(1, 999, 'errors.invalid_quantity'),
  price: trimmed().refine((value) => value !== '' && parseMoney(value) !== null, 'errors.invalid_price'),
  description: untrimmedMax(200),
});

export const clinicalNoteSchema = z.object({
  body: trimmed().min(1, 'errors.note_empty').max(20_000, tooLong(20_000)),
  tooth: tooth(),
  templateId: optionalId(),
});

export const noteTemplateSchema = z
  .object({
    title: trimmed().min(1, 'errors.title_required').max(80, tooLong(80)),
    bodyAr: trimmed(),
    bodyEn: trimmed(),
  })
  .superRefine((values, ctx) => eitherLanguage(values, ctx, 'bodyAr', 'bodyEn', 'errors.body_required'), ALWAYS);

export const clinicalImageSchema = z.object({
  visitId: optionalId(),
  tooth: tooth(),
  kind: z.enum(['xray', 'photo', 'other'], { error: NO_KEY }),
  title: untrimmedMax(120),
});
