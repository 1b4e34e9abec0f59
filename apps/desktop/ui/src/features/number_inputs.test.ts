// Every field that takes digits reads the Eastern Arabic and Persian digits of
// an Arabic or Persian keyboard layout as the Western digits they are, before
// any check of its own. Each reader below is fed one entry in the three digit
// sets and must give the same accepted value; the scan then holds that every
// source file with a digit input names the reader its entries go through, so
// a new field cannot skip the table.
import { readFileSync } from 'node:fs';
import { relative, resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import { sourceFiles } from '../test/import_scan';
import { credentialsOf } from '../shared/account/useAccountForm';
import { discountFromField } from '../shared/categories/discount_field';
import { parseMoney } from '../shared/format/money';
import { checkNationalId } from '../shared/format/national_id';
import { parsePercent } from '../shared/format/percent';
import { parsePhone } from '../shared/format/phone';
import { dateValueOfTyping } from '../shared/forms/DateField';
import { numberOfTyping } from '../shared/forms/fields';
import { setupClinicSchema } from '../shared/forms/schemas/auth';
import { secretToSend } from '../shared/forms/schemas/plain';
import { lineRequest } from './billing/billing_forms';
import { setupFormDefaults, setupInputOf } from './auth/setup/setup_input';
import { readCopies } from './print/print_environment';
import { readAdjustEntry } from './print/PrinterAdjustPanel';

const DIGIT_SETS = [
  ['Eastern Arabic', '٠١٢٣٤٥٦٧٨٩'],
  ['Persian', '۰۱۲۳۴۵۶۷۸۹'],
] as const;
const inDigits = (text: string, set: string) => text.replace(/[0-9]/g, (digit) => set[Number(digit)]);

const LINE = {
  descriptionAr: 'تنظيف',
  descriptionEn: '',
  qty: '1',
  price: '100',
  discount: { kind: '' as const, value: '' },
  discountReason: '',
  vatExempt: false,
};

function fileNumberStart(typed: string): number | null {
  const values = { ...setupFormDefaults('ar'), orgNameAr: 'عيادة', deviceName: 'الاستقبال', fileNumberStart: typed };
  return setupClinicSchema.safeParse(values).success ? setupInputOf(values, 'ar').fileNumberStart : null;
}

interface Reader {
  name: string;
  typed: string;
  read: (typed: string) => unknown;
  accepted: unknown;
  // The source files whose digit inputs are read this way.
  files: string[];
}

const READERS: Reader[] = [
  {
    name: 'a whole number field',
    typed: '45',
    read: numberOfTyping,
    accepted: 45,
    files: [
      'features/appointments/AppointmentDialog.tsx',
      'features/backup/AutomaticBackupCard.tsx',
      'features/billing/InstallmentPlanDialog.tsx',
      'features/dataio/migrate/FileStep.tsx',
      'features/dataio/migrate/MapStep.tsx',
      'features/plans/PlanItemForm.tsx',
      'features/settings/ClinicSettingsForm.tsx',
      'features/staff/ProcedureDialog.tsx',
      'features/visits/RecordWorkDialog.tsx',
      'shared/forms/PlainNumberInput.tsx',
      'shared/forms/fields.tsx',
    ],
  },
  {
    name: 'an amount',
    typed: '1,234.50',
    read: parseMoney,
    accepted: 123_450,
    files: [
      'features/billing/InstallmentPartsEditor.tsx',
      'features/billing/InstallmentPlanDialog.tsx',
      'features/billing/PaymentDialog.tsx',
      'features/plans/PlanItemForm.tsx',
      'features/staff/ProcedureDialog.tsx',
      'features/visits/RecordWorkDialog.tsx',
    ],
  },
  {
    name: "an invoice line's quantity and price",
    typed: '12',
    read: (typed) => lineRequest({ ...LINE, qty: typed, price: typed }),
    accepted: { input: expect.objectContaining({ qty: 12, unitPricePt: 1_200 }) },
    files: ['features/billing/InvoiceLineDialog.tsx'],
  },
  {
    name: 'a discount',
    typed: '12.5',
    read: (typed) => discountFromField({ kind: 'percent', value: typed }),
    accepted: { kind: 'percent', value: 1_250 },
    files: ['features/categories/DiscountField.tsx'],
  },
  {
    name: 'a VAT rate',
    typed: '14',
    read: parsePercent,
    accepted: 1_400,
    files: ['features/settings/VatSettingsPanel.tsx'],
  },
  {
    name: 'the copies to print',
    typed: '3',
    read: readCopies,
    accepted: 3,
    files: ['features/print/PrintDialog.tsx'],
  },
  {
    name: "a printer's adjustment",
    typed: '12',
    read: (typed) => readAdjustEntry('offsetTopMm', typed),
    accepted: 12,
    files: ['features/print/PrinterAdjustPanel.tsx'],
  },
  {
    name: 'a date',
    typed: '01/03/2025',
    read: dateValueOfTyping,
    accepted: '2025-03-01',
    files: ['shared/forms/DateField.tsx'],
  },
  {
    name: 'a phone number',
    typed: '0100 123 4567',
    read: (typed) => parsePhone(typed)?.e164,
    accepted: '+201001234567',
    files: [
      'features/appointments/AppointmentDialog.tsx',
      'features/patients/PatientForm.tsx',
      'features/queue/WalkInDialog.tsx',
      'features/staff/DoctorDialog.tsx',
    ],
  },
  {
    name: 'a national identity number',
    typed: '29001011234567',
    read: (typed) => checkNationalId(typed, '2026-01-01'),
    accepted: expect.objectContaining({ birthDate: '1990-01-01' }),
    files: ['features/patients/PatientForm.tsx'],
  },
  {
    name: 'the first file number',
    typed: '1001',
    read: fileNumberStart,
    accepted: 1001,
    files: ['features/auth/setup/SetupSteps.tsx'],
  },
  {
    name: 'a PIN',
    typed: '4826',
    read: (typed) => secretToSend('pin', typed),
    accepted: '4826',
    files: ['features/auth/SecretFields.tsx'],
  },
  {
    name: "an account's code",
    typed: '123456',
    read: (typed) => credentialsOf('a@b.c', 'pw', typed).code,
    accepted: '123456',
    files: ['shared/account/AccountFields.tsx', 'features/security/TwoStepSection.tsx'],
  },
];

describe('a field that takes digits', () => {
  it.each(READERS.flatMap((reader) => DIGIT_SETS.map(([digits, set]) => [reader.name, digits, set, reader] as const)))(
    'reads %s typed in %s digits as in Western digits',
    (_name, _digits, set, reader) => {
      expect(reader.read(reader.typed)).toEqual(reader.accepted);
      expect(reader.read(inDigits(reader.typed, set))).toEqual(reader.accepted);
    },
  );
});

// A text input for digits, a number field or a number input of its own.
const DIGIT_INPUT =
  /inputMode=(?:"(?:numeric|decimal|tel)"|\{)|type="(?:number|tel)"|<(?:NumberField|PlainNumberInput)\b/;

describe('the digit inputs of the interface', () => {
  const root = resolve(__dirname, '..');
  const withDigits = sourceFiles(root)
    .filter((file) => file.endsWith('.tsx') && DIGIT_INPUT.test(readFileSync(file, 'utf8')))
    .map((file) => relative(root, file))
    .sort();
  const listed = [...new Set(READERS.flatMap((reader) => reader.files))].sort();

  it('each go through a reader of the table above', () => {
    expect(withDigits.filter((file) => !listed.includes(file))).toEqual([]);
  });

  it('are all still there', () => {
    expect(listed.filter((file) => !withDigits.includes(file))).toEqual([]);
  });
});
