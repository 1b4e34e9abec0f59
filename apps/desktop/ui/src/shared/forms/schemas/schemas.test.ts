import { describe, expect, it } from 'vitest';
import type { z } from 'zod';
import { firstErrors } from '../first_errors';
import {
  categorySchema,
  changeSecretSchema,
  clinicProfileSchema,
  clinicSettingsSchema,
  newUserSchema,
  userSchema,
} from './admin';
import { appointmentSchema, walkInSchema } from './appointments';
import {
  ownerResetSchema,
  setupClinicSchema,
  setupLanguageSchema,
  setupOwnerSchema,
  setupPreferencesSchema,
  vaultRecoverySchema,
} from './auth';
import {
  installmentPlanSchema,
  invoiceDiscountSchema,
  invoiceLineSchema,
  paymentSchema,
  reasonSchema,
} from './billing';
import {
  chartFindingSchema,
  clinicalImageSchema,
  clinicalNoteSchema,
  noteTemplateSchema,
  planItemSchema,
  planSchema,
  visitSchema,
} from './clinical';
import { NO_KEY } from './fragments';
import { signInErrors } from './plain';
import {
  alertSchema,
  questionFormDefaults,
  questionInputOf,
  questionSchema,
  NEW_QUESTION_FORM,
  type QuestionRecord,
} from './medical';
import { attachmentDetailsSchema, EMPTY_PATIENT_FORM, patientFormOf, patientInputOf, patientSchema } from './patients';
import {
  chairSchema,
  doctorSchema,
  messageTemplateSchema,
  procedureSchema,
  scheduleExceptionSchema,
  weeklyHoursSchema,
} from './staff';

type Case = [name: string, change: Record<string, unknown>, errors: Record<string, string>];

// Each schema: a valid base and cases changing it, with the first error of each path.
function table(title: string, schema: z.ZodType, base: Record<string, unknown>, cases: Case[]) {
  describe(title, () => {
    it('accepts the valid base', () => expect(firstErrors(schema, base)).toEqual({}));
    for (const [name, change, errors] of cases) {
      it(name, () => expect(firstErrors(schema, { ...base, ...change })).toEqual(errors));
    }
  });
}

const secretBase = { secretKind: 'pin', secret: '1234', secretConfirm: '1234' };

describe('sign-in', () => {
  it('accepts the valid base', () => expect(signInErrors({ username: 'owner', secret: '1' })).toEqual({}));
  it('needs a user name and a secret (no key of their own)', () =>
    expect(signInErrors({ username: '', secret: '' })).toEqual({ username: NO_KEY, secret: NO_KEY }));
});

table(
  'owner secret reset',
  ownerResetSchema,
  { username: ' Owner.1 ', recoveryCode: 'ABCD-EFGH IJKL-MNOP QRST-UVWX', ...secretBase },
  [
    ['refuses a two-letter user name', { username: 'ab' }, { username: 'errors.invalid_username' }],
    ['refuses a 33-letter user name', { username: 'a'.repeat(33) }, { username: 'errors.invalid_username' }],
    [
      'refuses a code of 23 characters',
      { recoveryCode: 'ABCD-EFGH-IJKL-MNOP-QRST-UVW' },
      { recoveryCode: 'errors.recovery_code_format' },
    ],
    [
      'reports a short PIN even when the confirmation differs',
      { secret: '123', secretConfirm: '999' },
      { secret: 'errors.invalid_pin' },
    ],
    ['reports a different confirmation of a valid PIN', { secretConfirm: '1235' }, { secretConfirm: 'setup.mismatch' }],
    ['refuses a PIN with letters', { secret: '12a4', secretConfirm: '12a4' }, { secret: 'errors.invalid_pin' }],
    [
      'accepts a PIN in Eastern Arabic digits',
      { secret: '\u0661\u0662\u0663\u0664', secretConfirm: '\u0661\u0662\u0663\u0664' },
      {},
    ],
    [
      'accepts a PIN in Persian digits repeated in Western ones',
      { secret: '\u06F1\u06F2\u06F3\u06F4', secretConfirm: '1234' },
      {},
    ],
    [
      'counts a PIN in Eastern Arabic digits by its digits',
      { secret: '\u0661\u0662\u0663', secretConfirm: '\u0661\u0662\u0663' },
      { secret: 'errors.invalid_pin' },
    ],
    [
      'keeps a password of Eastern Arabic digits apart from the Western ones',
      { secretKind: 'password', secret: '\u0661\u0662\u0663\u0664\u0665\u0666', secretConfirm: '123456' },
      { secretConfirm: 'setup.mismatch' },
    ],
    [
      'refuses a five-character password',
      { secretKind: 'password', secret: 'abcde', secretConfirm: 'abcde' },
      { secret: 'errors.invalid_password' },
    ],
    [
      'refuses a password over 128 characters',
      { secretKind: 'password', secret: 'p'.repeat(129), secretConfirm: 'p'.repeat(129) },
      { secret: 'errors.invalid_password' },
    ],
  ],
);

describe('user names', () => {
  it('are accepted trimmed and in lower case', () => {
    const result = ownerResetSchema.safeParse({
      username: '  Dr.Sara_1  ',
      recoveryCode: 'A'.repeat(24),
      ...secretBase,
    });
    expect(result.success && result.data.username).toBe('dr.sara_1');
  });
});

table('database-key recovery', vaultRecoverySchema, { recoveryCode: 'abcd efgh ijkl mnop qrst uvwx' }, [
  ['refuses 25 characters', { recoveryCode: 'A'.repeat(25) }, { recoveryCode: 'errors.recovery_code_format' }],
]);

table('setup: language', setupLanguageSchema, { language: 'ar', orgNameAr: 'anything of another step' }, [
  ['refuses another language', { language: 'fr' }, { language: NO_KEY }],
]);

table(
  'setup: clinic',
  setupClinicSchema,
  { orgNameAr: '', orgNameEn: ' Smile ', deviceName: 'Reception', fileNumberStart: '1', language: 'en' },
  [
    ['needs a clinic name in either language', { orgNameEn: '   ' }, { orgNameAr: 'errors.org_name_required' }],
    ['needs a device name', { deviceName: '  ' }, { deviceName: 'errors.device_name_required' }],
    [
      'refuses a first file number of 0',
      { fileNumberStart: '0' },
      { fileNumberStart: 'errors.invalid_file_number_start' },
    ],
    ['refuses ten digits', { fileNumberStart: '1234567890' }, { fileNumberStart: 'errors.invalid_file_number_start' }],
    ['accepts nine digits', { fileNumberStart: '123456789' }, {}],
    ['accepts a first file number in Eastern Arabic digits', { fileNumberStart: '\u0661\u0660\u0660' }, {}],
    ['accepts a first file number in Persian digits', { fileNumberStart: '\u06F2\u06F5' }, {}],
    [
      'refuses a leading zero in any digits',
      { fileNumberStart: '\u0660\u0661' },
      { fileNumberStart: 'errors.invalid_file_number_start' },
    ],
  ],
);

table('setup: owner', setupOwnerSchema, { username: 'owner', displayNameAr: '', displayNameEn: '', ...secretBase }, [
  ['checks the secret', { secret: '12', secretConfirm: '12' }, { secret: 'errors.invalid_pin' }],
]);

table(
  'setup: preferences',
  setupPreferencesSchema,
  { timezone: 'Africa/Cairo', toothNumbering: 'fdi', weekStart: 6, weekendDays: [5] },
  [
    ['refuses an unknown zone', { timezone: 'Nowhere/Land' }, { timezone: 'errors.invalid_timezone' }],
    ['refuses a week start above 7', { weekStart: 8 }, { weekStart: 'errors.invalid_week_start' }],
    ['refuses a week start of 0 without a key', { weekStart: 0 }, { weekStart: NO_KEY }],
    ['refuses seven closed days', { weekendDays: [1, 2, 3, 4, 5, 6, 7] }, { weekendDays: 'errors.invalid_weekend' }],
    ['refuses a closed day of 9 without a key', { weekendDays: [9] }, { 'weekendDays.0': NO_KEY }],
  ],
);

const today = '2024-06-15';
table('patient', patientSchema(today), { ...EMPTY_PATIENT_FORM, nameAr: 'أحمد' }, [
  ['needs a name in either language', { nameAr: '  ', nameEn: '' }, { nameAr: 'errors.name_required' }],
  ['refuses a birth date of tomorrow', { dateOfBirth: '2024-06-16' }, { dateOfBirth: 'errors.birth_date_in_future' }],
  ['refuses a birth date still being typed', { dateOfBirth: '01/02/20' }, { dateOfBirth: 'errors.invalid_birth_date' }],
  ['refuses a bad national id', { nationalId: '123' }, { nationalId: 'errors.invalid_national_id' }],
  ['accepts a valid national id', { nationalId: '29001011234567' }, {}],
  [
    'refuses a phone row that is not a number, on that row',
    {
      phones: [
        { number: '01001234567', label: '' },
        { number: '12', label: 'x' },
        { number: ' ', label: '' },
      ],
    },
    { 'phones.1.number': 'errors.invalid_phone' },
  ],
  [
    'refuses a "+" after a separator, as the save does',
    {
      phones: [
        { number: '(+20) 100 123 4567', label: '' },
        { number: '- +201001234567', label: '' },
      ],
    },
    { 'phones.0.number': 'errors.invalid_phone', 'phones.1.number': 'errors.invalid_phone' },
  ],
  ['keeps the longest note a workbook cell holds, spaces around it', { notes: ` ${'ب'.repeat(32_767)} ` }, {}],
  [
    'refuses a note one letter longer, under the notes',
    { notes: 'n'.repeat(32_768) },
    { notes: 'errors.text_too_long|32767' },
  ],
  [
    'counts a letter past U+FFFF twice',
    { address: `${'a'.repeat(32_766)}😀` },
    { address: 'errors.text_too_long|32767' },
  ],
  [
    'refuses a long name and phone label where they are',
    { nameEn: 'x'.repeat(32_768), phones: [{ number: '01001234567', label: 'l'.repeat(32_768) }] },
    { nameEn: 'errors.text_too_long|32767', 'phones.0.label': 'errors.text_too_long|32767' },
  ],
]);

describe('patient values', () => {
  it('become the patient input: trimmed, empty as null, only phones with a number', () => {
    expect(
      patientInputOf({
        ...EMPTY_PATIENT_FORM,
        nameAr: ' سارة ',
        gender: '',
        phones: [
          { number: ' 0100 ', label: ' ' },
          { number: '', label: 'home' },
        ],
      }),
    ).toEqual({
      nameAr: 'سارة',
      nameEn: null,
      gender: null,
      dateOfBirth: null,
      nationalId: null,
      address: null,
      categoryId: null,
      notes: null,
      phones: [{ number: '0100', label: null }],
    });
  });

  it('are filled from a stored patient, with one empty phone row when it has none', () => {
    const form = patientFormOf({ nameAr: null, nameEn: 'Sara', gender: 'f', phones: [] });
    expect(form.nameAr).toBe('');
    expect(form.gender).toBe('f');
    expect(form.phones).toEqual([{ number: '', label: '' }]);
    expect(
      patientFormOf({ phones: [{ national: '01001234567', e164: '+201001234567', label: 'mobile' }] }).phones,
    ).toEqual([{ number: '01001234567', label: 'mobile' }]);
  });
});

table('attachment details', attachmentDetailsSchema, { title: 'X-ray', notes: '' }, [
  ['needs a title', { title: ' ' }, { title: 'errors.title_required' }],
]);

const question = { ...NEW_QUESTION_FORM, textEn: 'Allergic to penicillin?' };
table('question', questionSchema, question, [
  ['needs a text in either language', { textEn: '' }, { textAr: 'errors.question_text_required' }],
  [
    'needs two options with a text for a choice type',
    {
      answerType: 'single_choice',
      options: [
        { value: '', ar: 'نعم', en: '' },
        { value: '', ar: ' ', en: '' },
      ],
    },
    { options: 'errors.options_required' },
  ],
  [
    'allows "yes" alerts only on yes/no questions',
    { answerType: 'text', alertKind: 'yes' },
    { alertKind: 'errors.invalid_alert_rule' },
  ],
  [
    'needs values for an options alert',
    {
      answerType: 'multi_choice',
      options: [
        { value: 'a', ar: 'أ', en: '' },
        { value: 'b', ar: 'ب', en: '' },
      ],
      alertKind: 'options',
      alertValues: [],
    },
    { alertKind: 'errors.invalid_alert_rule' },
  ],
]);

describe('question values', () => {
  it('number a kept option without a value by its place among the kept ones', () => {
    const choice = (options: { value: string; ar: string; en: string }[]) =>
      questionInputOf({ ...question, answerType: 'single_choice', options, alertKind: 'options', alertValues: ['o1'] });
    const cases: [name: string, options: { value: string; ar: string; en: string }[], values: string[]][] = [
      [
        'both blank values',
        [
          { value: '', ar: 'نعم', en: '' },
          { value: '', ar: '', en: 'No' },
        ],
        ['o1', 'o2'],
      ],
      [
        'a blank choice first',
        [
          { value: 'x', ar: ' ', en: '' },
          { value: '', ar: 'أ', en: '' },
          { value: '', ar: '', en: 'B' },
        ],
        ['o1', 'o2'],
      ],
      [
        'a blank choice between',
        [
          { value: '', ar: 'أ', en: '' },
          { value: '', ar: '', en: '' },
          { value: '', ar: '', en: 'C' },
        ],
        ['o1', 'o2'],
      ],
      [
        'a value kept, trimmed',
        [
          { value: '', ar: 'نعم', en: '' },
          { value: 'x', ar: '', en: '' },
          { value: ' b ', ar: '', en: 'No' },
        ],
        ['o1', 'b'],
      ],
    ];
    for (const [name, options, values] of cases) {
      expect(
        choice(options).options.map((option) => option.value),
        name,
      ).toEqual(values);
    }
    const input = choice([
      { value: '', ar: ' نعم ', en: '' },
      { value: ' b ', ar: '', en: 'No' },
    ]);
    expect(input.options).toEqual([
      { value: 'o1', ar: 'نعم', en: null },
      { value: 'b', ar: null, en: 'No' },
    ]);
    expect(input.alert).toEqual({ kind: 'options', values: ['o1'] });
  });

  it('send the rule by kind, texts trimmed or null, and no options for a type without them', () => {
    expect(questionInputOf(question).alert).toBeNull();
    expect(questionInputOf({ ...question, alertKind: 'yes' }).alert).toEqual({ kind: 'yes' });
    expect(
      questionInputOf({ ...question, alertKind: 'answered', alertTextEn: '  ', alertTextAr: ' تنبيه ' }),
    ).toMatchObject({
      alert: { kind: 'answered' },
      alertTextAr: 'تنبيه',
      alertTextEn: null,
      textAr: null,
    });
    const leftOver = {
      ...question,
      answerType: 'text' as const,
      options: [
        { value: 'a', ar: 'أ', en: '' },
        { value: 'b', ar: 'ب', en: '' },
      ],
    };
    expect(questionInputOf(leftOver).options).toEqual([]);
  });
});

describe('question form defaults', () => {
  const record: QuestionRecord = {
    id: 'q1',
    textAr: null,
    textEn: 'Pick',
    answerType: 'multi_choice',
    options: [
      { value: 'a', ar: 'أ', en: null },
      { value: 'b', ar: null, en: 'B' },
    ],
    alert: { kind: 'options', values: ['b'] },
    alertTextAr: null,
    alertTextEn: 'Picked B',
    sort: 4,
    active: false,
  };
  it('start a new question blank and an existing one from its record', () => {
    const cases: [
      name: string,
      question: QuestionRecord | null,
      expected: Partial<ReturnType<typeof questionFormDefaults>>,
    ][] = [
      ['a new question', null, NEW_QUESTION_FORM],
      [
        'a choice question with an options rule',
        record,
        {
          textAr: '',
          textEn: 'Pick',
          answerType: 'multi_choice',
          options: [
            { value: 'a', ar: 'أ', en: '' },
            { value: 'b', ar: '', en: 'B' },
          ],
          alertKind: 'options',
          alertValues: ['b'],
          alertTextAr: '',
          alertTextEn: 'Picked B',
          active: false,
        },
      ],
      [
        'a yes rule',
        { ...record, answerType: 'yes_no', options: [], alert: { kind: 'yes' } },
        { alertKind: 'yes', alertValues: [], options: [] },
      ],
      ['no rule', { ...record, alert: null }, { alertKind: 'none', alertValues: [] }],
    ];
    for (const [name, input, expected] of cases) expect(questionFormDefaults(input), name).toMatchObject(expected);
    // The form's lists are its own: editing them leaves the record as listed.
    const values = questionFormDefaults(record);
    values.alertValues.push('a');
    expect(record.alert?.values).toEqual(['b']);
  });
});

table('alert', alertSchema, { severity: 'warning', text: 'Diabetic', active: true }, [
  ['needs a text', { text: '  ' }, { text: 'errors.alert_text_required' }],
]);

table(
  'doctor',
  doctorSchema,
  { nameAr: '', nameEn: 'Dr Sara', userId: null, color: '#1f5f8b', specialty: '', phone: '', active: true },
  [
    ['needs a name', { nameEn: ' ' }, { nameAr: 'errors.name_required' }],
    ['needs a colour of six hex digits', { color: '#1f5f8' }, { color: 'errors.invalid_color' }],
  ],
);

table('chair', chairSchema, { nameAr: 'كرسي ١', nameEn: '', branchId: null, active: true }, [
  ['needs a name', { nameAr: '' }, { nameAr: 'errors.name_required' }],
]);

const procedure = {
  code: 'F1',
  nameAr: '',
  nameEn: 'Filling',
  defaultDurationMin: NaN,
  price: '',
  categoryId: null,
  scope: 'tooth',
  chartEffect: 'filling',
  active: true,
  vatExempt: false,
};
table('procedure', procedureSchema, procedure, [
  [
    'refuses a chart effect on the arch scope',
    { scope: 'arch', chartEffect: 'crown' },
    { chartEffect: 'errors.invalid_chart_effect' },
  ],
  ['refuses a length of 4 minutes', { defaultDurationMin: 4 }, { defaultDurationMin: 'errors.invalid_duration' }],
  ['accepts a length of 480 minutes and a price', { defaultDurationMin: 480, price: '850.50' }, {}],
  [
    'refuses a length that is not whole',
    { defaultDurationMin: 30.5 },
    { defaultDurationMin: 'errors.invalid_duration' },
  ],
  ['refuses a price that does not read', { price: '85,0.5.0' }, { price: 'errors.invalid_price' }],
]);

table(
  'weekly hours',
  weeklyHoursSchema,
  {
    days: {
      '1': [
        { start: '09:00', end: '13:00' },
        { start: '16:00', end: '20:00' },
      ],
      '2': [],
    },
  },
  [
    [
      'refuses overlapping intervals on the later start',
      {
        days: {
          '1': [
            { start: '09:00', end: '13:00' },
            { start: '12:00', end: '16:00' },
          ],
        },
      },
      { 'days.1.1.start': 'errors.overlapping_hours' },
    ],
    [
      'refuses an interval that ends before it starts',
      { days: { '3': [{ start: '13:00', end: '09:00' }] } },
      { 'days.3.0.end': 'errors.invalid_hours' },
    ],
    [
      'refuses an interval that does not read',
      { days: { '3': [{ start: '9', end: '10:00' }] } },
      { 'days.3.0.end': 'errors.invalid_hours' },
    ],
  ],
);

const exception = {
  doctorId: null,
  dateFrom: '2024-06-01',
  dateTo: '2024-06-03',
  kind: 'off',
  intervals: [],
  reason: '',
};
table('schedule exception', scheduleExceptionSchema, exception, [
  ['refuses an end before the start', { dateTo: '2024-05-31' }, { dateTo: 'errors.invalid_date_range' }],
  ['refuses a malformed date', { dateFrom: '2024-6-1' }, { dateFrom: 'errors.invalid_date' }],
  ['needs hours for custom days', { kind: 'custom' }, { intervals: 'errors.invalid_hours' }],
  [
    'checks the custom hours',
    { kind: 'custom', intervals: [{ start: '10:00', end: '10:00' }] },
    { 'intervals.0.end': 'errors.invalid_hours' },
  ],
]);

table(
  'message template',
  messageTemplateSchema,
  { name: 'Reminder', bodyAr: '', bodyEn: 'Hi {{patient_name}}', isDefault: false },
  [['needs a body in either language', { bodyEn: ' ' }, { bodyAr: 'errors.body_required' }]],
);

const appointment = {
  mode: 'patient',
  patientId: 'p-1',
  walkinName: '',
  walkinPhone: '',
  doctorId: 'd-1',
  chairId: null,
  date: '2024-06-15',
  time: '09:30',
  durationMin: 30,
  procedureId: null,
  reason: '',
  notes: '',
};
table('appointment', appointmentSchema, appointment, [
  ['needs a patient in patient mode', { patientId: null }, { patientId: 'errors.patient_required' }],
  ['needs a name in walk-in mode', { mode: 'walkin', patientId: null }, { walkinName: 'errors.walkin_name_required' }],
  [
    'checks a walk-in phone when given',
    { mode: 'walkin', walkinName: 'Ali', walkinPhone: '123' },
    { walkinPhone: 'errors.invalid_phone' },
  ],
  ['needs a doctor', { doctorId: '' }, { doctorId: 'errors.doctor_required' }],
  ['refuses 24:00 as a start', { time: '24:00' }, { time: 'errors.invalid_time' }],
  ['refuses a length of 481 minutes', { durationMin: 481 }, { durationMin: 'errors.invalid_duration' }],
  ['refuses an empty length', { durationMin: NaN }, { durationMin: 'errors.invalid_duration' }],
]);

table(
  'walk-in',
  walkInSchema,
  { mode: 'walkin', patientId: null, walkinName: 'Ali', walkinPhone: '01001234567', doctorId: null, reason: '' },
  [['needs a name', { walkinName: '  ' }, { walkinName: 'errors.walkin_name_required' }]],
);

table('visit', visitSchema, { doctorId: null, chiefComplaint: 'pain' }, [
  [
    'limits the complaint to 500 characters',
    { chiefComplaint: 'x'.repeat(501) },
    { chiefComplaint: 'errors.too_long|500' },
  ],
]);

table('chart finding', chartFindingSchema, { condition: 'caries', surfaces: 'MO', material: '', notes: '' }, [
  ['needs a condition', { condition: '' }, { condition: 'errors.condition_required' }],
  ['allows only M, O, D, B, L', { surfaces: 'MOX' }, { surfaces: 'errors.invalid_surfaces' }],
]);

table('plan', planSchema, { title: 'Phase 1', doctorId: null, notes: '' }, [
  ['limits the title', { title: 'x'.repeat(121) }, { title: 'errors.too_long|120' }],
]);

table(
  'plan item',
  planItemSchema,
  { procedureId: 'pr-1', phaseId: null, surfaces: '', arch: '', qty: 1, price: '0', description: '' },
  [
    ['needs a procedure', { procedureId: '' }, { procedureId: 'errors.procedure_required' }],
    ['needs a price', { price: '' }, { price: 'errors.invalid_price' }],
    ['refuses a quantity of 1000', { qty: 1000 }, { qty: 'errors.invalid_quantity' }],
  ],
);

table('clinical note', clinicalNoteSchema, { body: 'ok', tooth: null, templateId: null }, [
  ['needs a body', { body: '   ' }, { body: 'errors.note_empty' }],
  ['limits the body', { body: 'x'.repeat(20_001) }, { body: 'errors.too_long|20000' }],
]);

table('note template', noteTemplateSchema, { title: 'Extraction', bodyAr: 'نص', bodyEn: '' }, [
  ['needs a title', { title: '' }, { title: 'errors.title_required' }],
  ['limits the title to 80', { title: 'x'.repeat(81) }, { title: 'errors.too_long|80' }],
  ['needs a body', { bodyAr: '' }, { bodyAr: 'errors.body_required' }],
]);

table('clinical image', clinicalImageSchema, { visitId: null, tooth: 11, kind: 'xray', title: '' }, [
  ['limits the title', { title: 'x'.repeat(121) }, { title: 'errors.too_long|120' }],
]);

const line = {
  descriptionAr: '',
  descriptionEn: 'Cleaning',
  qty: 1,
  price: '300',
  discountKind: '',
  discountValue: '',
  discountReason: '',
  vatExempt: false,
};
table('invoice line', invoiceLineSchema, line, [
  ['needs a description', { descriptionEn: '' }, { descriptionAr: 'errors.description_required' }],
  [
    'refuses a discount that is not above 0',
    { discountKind: 'percent', discountValue: '0' },
    { discountValue: 'errors.invalid_discount' },
  ],
  ['accepts an amount discount', { discountKind: 'amount', discountValue: '50' }, {}],
]);

table('invoice discount', invoiceDiscountSchema, { discountKind: '', discountValue: 'ignored', discountReason: '' }, [
  [
    'refuses a percent above 100',
    { discountKind: 'percent', discountValue: '120' },
    { discountValue: 'errors.invalid_discount' },
  ],
]);

table('reason', reasonSchema, { reason: 'typo' }, [
  ['needs a reason', { reason: ' ' }, { reason: 'errors.reason_required' }],
  ['limits it to 300', { reason: 'x'.repeat(301) }, { reason: 'errors.too_long|300' }],
]);

table(
  'payment',
  paymentSchema,
  {
    appliesTo: 'visit',
    bucketId: 'v-1',
    amount: '100',
    methodId: 'cash',
    reference: '',
    notes: '',
    installmentId: null,
  },
  [
    ['needs an amount above 0', { amount: '0' }, { amount: 'errors.invalid_amount' }],
    [
      'needs a bucket and a method',
      { bucketId: '', methodId: '' },
      { bucketId: 'errors.bucket_required', methodId: 'errors.payment_method_required' },
    ],
  ],
);

const plan = { mode: 'equal', total: '1000', count: 3, firstDue: '2024-07-01', everyMonths: 1, parts: [], notes: '' };
table('instalment plan', installmentPlanSchema, plan, [
  [
    'refuses a total of 0.50 in 60 equal parts on the count',
    { total: '0.50', count: 60 },
    { count: 'errors.invalid_installment_count' },
  ],
  ['refuses a count of 61', { count: 61 }, { count: 'errors.invalid_installment_count' }],
  [
    'refuses custom parts one piastre short of the total',
    {
      mode: 'custom',
      parts: [
        { dueDate: '2024-07-01', amount: '500' },
        { dueDate: '2024-08-01', amount: '499.99' },
      ],
    },
    { parts: 'errors.installments_sum_mismatch' },
  ],
  [
    'accepts custom parts that add up',
    {
      mode: 'custom',
      parts: [
        { dueDate: '2024-07-01', amount: '500' },
        { dueDate: '2024-07-01', amount: '500' },
      ],
    },
    {},
  ],
  [
    'checks each part and the order of the due dates',
    {
      mode: 'custom',
      parts: [
        { dueDate: '2024-08-01', amount: '400' },
        { dueDate: '2024-07-01', amount: '0' },
        { dueDate: '2024-09-01', amount: '600' },
      ],
    },
    // The valid amounts (400 and 600) make the total, so no sum mismatch.
    { 'parts.1.amount': 'errors.invalid_amount', 'parts.1.dueDate': 'errors.installments_dates_order' },
  ],
  ['needs at least one custom part', { mode: 'custom', parts: [] }, { parts: 'errors.invalid_installment_count' }],
]);

table(
  'patient category',
  categorySchema,
  { nameAr: 'طلاب', nameEn: '', active: true, discountKind: 'percent', discountValue: '10' },
  [
    ['needs a name', { nameAr: '' }, { nameAr: 'errors.name_required' }],
    ['checks its default discount', { discountValue: 'ten' }, { discountValue: 'errors.invalid_discount' }],
  ],
);

const settings = {
  timezone: 'Africa/Cairo',
  toothNumbering: 'fdi',
  weekStart: 6,
  weekendDays: [5],
  currency: 'EGP',
  digits: 'latn',
  defaultLanguage: 'ar',
  autoLockMinutes: 15,
  slotMinutes: 15,
  defaultDurationMin: 30,
  calendarStartMin: 540,
  calendarEndMin: 1260,
  vatEnabled: false,
  vatRateBp: 0,
};
table('clinic settings', clinicSettingsSchema, settings, [
  ['refuses another currency', { currency: 'USD' }, { currency: 'errors.invalid_currency' }],
  ['refuses an auto-lock of 241 minutes', { autoLockMinutes: 241 }, { autoLockMinutes: 'errors.invalid_auto_lock' }],
  ['refuses a slot of 25 minutes', { slotMinutes: 25 }, { slotMinutes: 'errors.invalid_slot' }],
  [
    'needs the calendar to end after it starts',
    { calendarEndMin: 540 },
    { calendarEndMin: 'errors.invalid_calendar_hours' },
  ],
  ['needs a VAT rate above 0 when VAT is on', { vatEnabled: true }, { vatRateBp: 'errors.invalid_vat_rate' }],
  ['refuses a VAT rate above 100 %', { vatRateBp: 10_001 }, { vatRateBp: 'errors.invalid_vat_rate' }],
]);

table(
  'clinic profile',
  clinicProfileSchema,
  {
    nameAr: 'عيادة',
    nameEn: '',
    addressAr: '',
    addressEn: '',
    phones: '',
    taxRegistrationNo: '',
    commercialRegNo: '',
    email: '',
  },
  [
    ['needs a name', { nameAr: '' }, { nameAr: 'errors.org_name_required' }],
    ['refuses a malformed e-mail', { email: 'clinic@' }, { email: 'errors.invalid_email' }],
    ['accepts an e-mail', { email: ' info@clinic.eg ' }, {}],
  ],
);

table('new user', newUserSchema, { username: 'reception', displayNameAr: '', displayNameEn: '', ...secretBase }, [
  ['checks the user name', { username: 'a b' }, { username: 'errors.invalid_username' }],
]);

table('user', userSchema, { displayNameAr: '', displayNameEn: '', preferredLanguage: '', active: true }, [
  ['refuses another language', { preferredLanguage: 'fr' }, { preferredLanguage: NO_KEY }],
]);

table(
  'change of secret',
  changeSecretSchema,
  { currentSecret: '0000', secretKind: 'password', secret: 'secret1', secretConfirm: 'secret1' },
  [['reports a different confirmation', { secretConfirm: 'secret2' }, { secretConfirm: 'setup.mismatch' }]],
);
