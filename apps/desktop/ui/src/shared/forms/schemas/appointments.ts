// The appointment and walk-in forms.
import { z } from 'zod';
import { parseClock } from '../../format/clock';
import { parsePhone } from '../../format/phone';
import { ALWAYS, DAY_PATTERN, fail, NO_KEY, optionalId, text, trimmed, wholeNumber } from './fragments';

const whoFields = {
  mode: z.enum(['patient', 'walkin'], { error: NO_KEY }),
  patientId: z.string().nullable().optional(),
  walkinName: trimmed(),
  walkinPhone: trimmed(),
};

function checkWho(
  values: { mode?: string; patientId?: string | null; walkinName?: string; walkinPhone?: string },
  ctx: z.RefinementCtx,
): void {
  if (values.mode === 'patient' && !values.patientId) fail(ctx, ['patientId'], 'errors.patient_required');
  if (values.mode === 'walkin') {
    if (!values.walkinName) fail(ctx, ['walkinName'], 'errors.walkin_name_required');
    if (values.walkinPhone && !parsePhone(values.walkinPhone)) fail(ctx, ['walkinPhone'], 'errors.invalid_phone');
  }
}

export const appointmentSchema = z
  .object({
    ...whoFields,
    doctorId: text().min(1, 'errors.doctor_required'),
    chairId: optionalId(),
    date: z.string({ error: 'errors.invalid_date' }).regex(DAY_PATTERN, 'errors.invalid_date'),
    time: z.string({ error: 'errors.invalid_time' }).refine((value) => {
      const minutes = parseClock(value);
      return minutes !== null && minutes < 1440;
    }, 'errors.invalid_time'),
    durationMin: wholeNumber(5, 480, 'errors.invalid_duration'),
    procedureId: optionalId(),
    reason: trimmed(),
    notes: trimmed(),
  })
  .superRefine((values, ctx) => checkWho(values, ctx), ALWAYS);

export const walkInSchema = z
  .object({ ...whoFields, doctorId: optionalId(), reason: trimmed() })
  .superRefine((values, ctx) => checkWho(values, ctx), ALWAYS);
