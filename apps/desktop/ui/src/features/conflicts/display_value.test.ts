import { describe, expect, it } from 'vitest';
import { displayValue } from './display_value';

describe('overwritten value display', () => {
  it.each([
    [null, '—'],
    [undefined, '—'],
    ['null', '—'],
    ['"Mona Adel"', 'Mona Adel'],
    ['"\\"quoted\\""', '"quoted"'],
    ['""', ''],
    ['1718000000000', '1718000000000'],
    ['-5', '-5'],
    ['true', 'true'],
    ['[1,"a"]', '[1,"a"]'],
    ['not json', 'not json'],
    ['"0aff"', '0aff'],
  ])('shows %j as %j', (json, shown) => {
    expect(displayValue(json)).toBe(shown);
  });
});
