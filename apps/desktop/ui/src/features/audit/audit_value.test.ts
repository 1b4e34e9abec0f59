import { describe, expect, it } from 'vitest';
import { formatAuditValue } from './audit_value';

const when = (instant: number) => `date(${instant})`;

describe('formatAuditValue', () => {
  it.each([
    ['null stays empty', null, 'name', '∅'],
    ['a text that is not JSON is shown unchanged', 'not json{', 'name', 'not json{'],
    ['the secret marker is hidden', '"[redacted]"', 'pin_hash', 'hidden'],
    ['JSON null is empty', 'null', 'deleted_at', '∅'],
    ['a number of a time field is a date', '1700000000000', 'deleted_at', 'date(1700000000000)'],
    ['a number without a field stays a number', '1700000000000', null, '1700000000000'],
    ['a number of another field stays a number', '1250', 'discount_value', '1250'],
    [
      'an object lists its members without nulls',
      '{"name_ar":"أ","deleted_at":null,"sort":2,"pin":"[redacted]"}',
      null,
      'name_ar: أ, sort: 2, pin: hidden',
    ],
    ['a string loses its quotes', '"Gold"', 'name_en', 'Gold'],
    ['booleans are plain text', 'true', 'is_active', 'true'],
  ])('%s', (_, stored, field, shown) => {
    expect(formatAuditValue(stored, field, 'hidden', when)).toBe(shown);
  });
});
