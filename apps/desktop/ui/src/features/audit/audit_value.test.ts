import { describe, expect, it } from 'vitest';
import { formatAuditValue, type AuditValueFormat } from './audit_value';

const PATIENT = '0190aaaa-0000-7000-8000-000000000001';
const format: AuditValueFormat = {
  hidden: 'hidden',
  dateTime: (instant) => `date(${instant})`,
  money: (piastres) => `money(${piastres})`,
  number: (value) => String(value),
  plain: (value) => `plain(${value})`,
  size: (bytes) => `size(${bytes})`,
  word: (column, value) => (column === 'status' && value === 'draft' ? 'word(draft)' : null),
  labels: { [PATIENT]: '7 - Karim' },
  severity: (code) => `severity(${code})`,
  bilingual: (ar, en) => en ?? ar ?? '',
};

describe('formatAuditValue', () => {
  it.each([
    ['null stays empty', null, 'name', ['∅']],
    ['a text that is not JSON is shown unchanged', 'not json{', 'name', ['not json{']],
    ['the secret marker is hidden', '"[redacted]"', 'pin_hash', ['hidden']],
    ['JSON null is empty', 'null', 'deleted_at', ['∅']],
    ['a number of a time field is a date', '1700000000000', 'deleted_at', ['date(1700000000000)']],
    ['a number of a money field is money', '60000', 'unit_price_pt', ['money(60000)']],
    ['a number without a field stays a number', '1700000000000', null, ['1700000000000']],
    ['a number of another field stays a number', '1250', 'discount_value', ['1250']],
    ['a row id is its row', JSON.stringify(PATIENT), 'patient_id', ['7 - Karim']],
    [
      'an id of no known row stays',
      '"0190aaaa-0000-7000-8000-00000000ffff"',
      'patient_id',
      ['0190aaaa-0000-7000-8000-00000000ffff'],
    ],
    ['a string loses its quotes', '"Gold"', 'name_en', ['Gold']],
    ['booleans are plain text', 'true', 'is_active', ['true']],
    ['a code is its word', '"draft"', 'status', ['word(draft)']],
    ['a code without a word stays', '"issued"', 'status', ['issued']],
    ['a file number is plain', '3061', 'file_number', ['plain(3061)']],
    ['the last number given out is plain', '3061', 'last_issued', ['plain(3061)']],
    ['a size is a size', '1537701', 'bytes', ['size(1537701)']],
    ['a column of bytes is a size', '2048', 'size_bytes', ['size(2048)']],
    ['a rate is a percentage', '1400', 'vat_rate_bp', ['14%']],
    ['a rate with a fraction', '1250', 'vat_rate_bp', ['12.5%']],
  ])('%s', (_, stored, field, shown) => {
    expect(formatAuditValue(stored, field, format)).toEqual(shown);
  });

  it('shows a whole row one member a line, each by its column', () => {
    const row = {
      visit_id: PATIENT,
      qty: 1,
      unit_price_pt: 60000,
      performed_at: 1798672349203,
      notes: null,
      pin: '[redacted]',
    };
    expect(formatAuditValue(JSON.stringify(row), null, format)).toEqual([
      'visit_id: 7 - Karim',
      'qty: 1',
      'unit_price_pt: money(60000)',
      'performed_at: date(1798672349203)',
      'pin: hidden',
    ]);
  });

  it('reads JSON kept as text inside a column, and the alerts an acknowledgement saw as its dialog showed them', () => {
    const alerts = JSON.stringify({
      auto: [
        { answer: 'Insulin', questionId: PATIENT, textAr: 'سكري', textEn: 'Diabetic' },
        { answer: null, questionId: 'q2', textAr: 'ضغط', textEn: null },
      ],
      manual: [
        { active: true, id: 'a1', severity: 'critical', text: 'Penicillin' },
        { active: true, id: 'a2', severity: 'warning', text: 'Latex' },
      ],
    });
    const row = JSON.stringify({ patient_id: PATIENT, alerts });
    const seen = 'severity(critical): Penicillin; severity(warning): Latex; Diabetic (Insulin); ضغط';
    expect(formatAuditValue(row, null, format)).toEqual(['patient_id: 7 - Karim', `alerts: ${seen}`]);
    // The column changed alone, and a snapshot of no alerts.
    expect(formatAuditValue(JSON.stringify(alerts), 'alerts', format)).toEqual([seen]);
    expect(formatAuditValue(JSON.stringify('{"auto":[],"manual":[]}'), 'alerts', format)).toEqual(['∅']);
    // Another column named alerts that holds no snapshot reads member by member.
    expect(formatAuditValue('{"count":2}', 'alerts', format)).toEqual(['count: 2']);
    // A column's own JSON document changed by an update reads the same way.
    expect(formatAuditValue(JSON.stringify('{"amount_pt":2500,"paid_at":5}'), 'value', format)).toEqual([
      'amount_pt: money(2500)',
      'paid_at: date(5)',
    ]);
    expect(formatAuditValue('{}', null, format)).toEqual(['∅']);
  });
});
