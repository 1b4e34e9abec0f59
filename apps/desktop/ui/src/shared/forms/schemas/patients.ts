// The patient form and the attachment details.
import { z } from 'zod';
import { checkNationalId } from '../../format/national_id';
import { parsePhone } from '../../format/phone';
import { withLimit } from '../../../lib/i18n/limit_message';
import { ALWAYS, DAY_PATTERN, eitherLanguage, fail, text, trimmed } from './fragments';

// The longest text a patient file keeps: what one workbook cell holds, so the
// clinic's export comes back whole. A JavaScript length counts UTF-16 units, as
// the workbook does.
export const MAX_PATIENT_TEXT = 32_767;

const bounded = () =>
  text().refine(
    (value) => value.trim().length <= MAX_PATIENT_TEXT,
    withLimit('errors.text_too_long', MAX_PATIENT_TEXT),
  );

// `today` is the clinic's current calendar day.
export function patientSchema(today: string) {
  return z
    .object({
      nameAr: bounded(),
      nameEn: bounded(),
      gender: z.enum(['', 'm', 'f']),
      dateOfBirth: text()
        .refine((value) => value === '' || DAY_PATTERN.test(value), 'errors.invalid_birth_date')
        .refine((value) => value === '' || !DAY_PATTERN.test(value) || value <= today, 'errors.birth_date_in_future'),
      nationalId: text().refine(
        (value) => value.trim() === '' || typeof checkNationalId(value, today) === 'object',
        'errors.invalid_national_id',
      ),
      address: bounded(),
      categoryId: text(),
      notes: bounded(),
      phones: z.array(z.object({ number: text(), label: bounded() })),
    })
    .superRefine((values, ctx) => {
      eitherLanguage(values, ctx, 'nameAr', 'nameEn', 'errors.name_required');
      if (!Array.isArray(values.phones)) return;
      values.phones.forEach((phone, index) => {
        const number = typeof phone?.number === 'string' ? phone.number.trim() : '';
        if (number && !parsePhone(number)) fail(ctx, ['phones', index, 'number'], 'errors.invalid_phone');
      });
    }, ALWAYS);
}

export type PatientForm = z.input<ReturnType<typeof patientSchema>>;

export const EMPTY_PATIENT_FORM: PatientForm = {
  nameAr: '',
  nameEn: '',
  gender: '',
  dateOfBirth: '',
  nationalId: '',
  address: '',
  categoryId: '',
  notes: '',
  phones: [{ number: '', label: '' }],
};

const orNull = (value: string) => (value.trim() === '' ? null : value.trim());

// The patient input: texts trimmed with empty ones as null, and only the phone rows with a number.
export function patientInputOf(form: PatientForm) {
  return {
    nameAr: orNull(form.nameAr),
    nameEn: orNull(form.nameEn),
    gender: form.gender === '' ? null : form.gender,
    dateOfBirth: orNull(form.dateOfBirth),
    nationalId: orNull(form.nationalId),
    address: orNull(form.address),
    categoryId: orNull(form.categoryId),
    notes: orNull(form.notes),
    phones: form.phones
      .filter((phone) => phone.number.trim() !== '')
      .map((phone) => ({ number: phone.number.trim(), label: orNull(phone.label) })),
  };
}

// The field of the patient form a refusal's member names: the same name,
// but for a phone's, whose position counts only the rows with a number (the
// rows patientInputOf sends); null for a member the form has no field of.
export function patientFieldOf(member: string, form: PatientForm): string | null {
  const phone = /^phones\.(\d+)\.(number|label)$/.exec(member);
  if (!phone) return member in form ? member : null;
  const sent = form.phones.flatMap((row, index) => (row.number.trim() === '' ? [] : [index]));
  const row = sent[Number(phone[1])];
  return row === undefined ? null : `phones.${row}.${phone[2]}`;
}

interface StoredPatient {
  nameAr?: string | null;
  nameEn?: string | null;
  gender?: 'm' | 'f' | null;
  dateOfBirth?: string | null;
  nationalId?: string | null;
  address?: string | null;
  categoryId?: string | null;
  notes?: string | null;
  phones?: { national?: string | null; e164?: string | null; label?: string | null }[];
}

// The form of a stored patient: texts (empty for null), phones in their national form.
export function patientFormOf(patient: StoredPatient): PatientForm {
  const phones = (patient.phones ?? []).map((phone) => ({
    number: phone.national ?? phone.e164 ?? '',
    label: phone.label ?? '',
  }));
  return {
    nameAr: patient.nameAr ?? '',
    nameEn: patient.nameEn ?? '',
    gender: patient.gender ?? '',
    dateOfBirth: patient.dateOfBirth ?? '',
    nationalId: patient.nationalId ?? '',
    address: patient.address ?? '',
    categoryId: patient.categoryId ?? '',
    notes: patient.notes ?? '',
    phones: phones.length ? phones : [{ number: '', label: '' }],
  };
}

export const attachmentDetailsSchema = z.object({
  title: trimmed().min(1, 'errors.title_required'),
  notes: text(),
});
