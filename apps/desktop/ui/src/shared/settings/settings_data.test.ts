import { describe, expect, it } from 'vitest';
import { joinPhones, splitPhones } from './settings_data';

describe('profile phones', () => {
  it.each([
    ['', []],
    ['0223456789', ['0223456789']],
    ['0223456789, 01001234567', ['0223456789', '01001234567']],
    ['0223456789,، 01001234567،,, ', ['0223456789', '01001234567']],
    [' ,0100 123 4567 ,', ['0100 123 4567']],
  ])('%j splits into %j', (text, phones) => {
    expect(splitPhones(text)).toEqual(phones);
  });

  it('joins with a comma and a space, which splits back the same', () => {
    const phones = ['0223456789', '01001234567'];
    expect(joinPhones(phones)).toBe('0223456789, 01001234567');
    expect(splitPhones(joinPhones(phones))).toEqual(phones);
  });
});
