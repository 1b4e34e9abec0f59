import { describe, expect, it } from 'vitest';
import { checkNationalId } from './national_id';
import { parsePhone } from './phone';

describe('parsePhone', () => {
  const mobile = { e164: '+201001234567', national: '01001234567', kind: 'mobile' };
  const cases: [string, unknown][] = [
    ['0100 123 4567', mobile],
    ['+20 100 123 4567', mobile],
    ['0020 100-123-4567', mobile],
    ['201001234567', mobile],
    ['1001234567', mobile],
    ['٠١٠٠١٢٣٤٥٦٧', mobile],
    ['(010) 0123.4567', mobile],
    ['0223456789', { e164: '+20223456789', national: '0223456789', kind: 'landline' }],
    ['03 4567890', { e164: '+2034567890', national: '034567890', kind: 'landline' }],
    ['+966 50 123 4567', { e164: '+966501234567', national: '+966501234567', kind: 'international' }],
    ['1301234567', null],
    ['+9665012', null],
    ['+', null],
    ['', null],
    ['0100 123 456a', null],
    ['010+01234567', null],
    ['(+20) 100 123 4567', null],
    ['- +201001234567', null],
    ['  +201001234567  ', mobile],
    ['01301234567', null],
    ['0123456', null],
    ['+0123456789', null],
  ];
  for (const [input, result] of cases) {
    it(`reads ${JSON.stringify(input)}`, () => expect(parsePhone(input)).toEqual(result));
  }
});

describe('checkNationalId', () => {
  const today = '2024-06-15';
  const cases: [string, unknown][] = [
    ['29001011234567', { id: '29001011234567', birthDate: '1990-01-01', gender: 'f', governorate: 12 }],
    ['29001011234577', { id: '29001011234577', birthDate: '1990-01-01', gender: 'm', governorate: 12 }],
    ['3 050228 01-1234 2', { id: '30502280112342', birthDate: '2005-02-28', gender: 'f', governorate: 1 }],
    ['٢٩٠٠١٠١١٢٣٤٥٦٧', { id: '29001011234567', birthDate: '1990-01-01', gender: 'f', governorate: 12 }],
    ['2900101123456', 'format'],
    ['2900101123456a', 'format'],
    ['49001011234567', 'century'],
    ['29002301234567', 'date'],
    ['30002291234567', { id: '30002291234567', birthDate: '2000-02-29', gender: 'f', governorate: 12 }],
    ['30406158812345', { id: '30406158812345', birthDate: '2004-06-15', gender: 'f', governorate: 88 }],
    ['29013011234567', 'date'],
    ['32406161234567', 'future'],
    ['29001012034567', 'governorate'],
  ];
  for (const [input, result] of cases) {
    it(`checks ${JSON.stringify(input)}`, () => expect(checkNationalId(input, today)).toEqual(result));
  }
});
