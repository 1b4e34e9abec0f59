import { describe, expect, it } from 'vitest';
import { DEFAULT_PRINTER_ADJUST, pageGeometryFor, papersByKind } from './geometry';

describe('pageGeometryFor', () => {
  it('clamps a roll moved up and towards the start of Arabic lines', () => {
    expect(pageGeometryFor('thermal80', { offsetTopMm: -5, offsetSideMm: -10, scalePct: 100 }, 'ar')).toEqual({
      widthMm: 80,
      heightMm: null,
      marginTopMm: 0,
      marginRightMm: 0,
      marginBottomMm: 6,
      marginLeftMm: 4,
    });
  });

  it('moves the margin where lines begin', () => {
    const moved = { offsetTopMm: 0, offsetSideMm: 3, scalePct: 90 };
    expect(pageGeometryFor('a4', moved, 'en')).toMatchObject({ marginLeftMm: 15, marginRightMm: 12, heightMm: 297 });
    expect(pageGeometryFor('a4', moved, 'ar')).toMatchObject({ marginLeftMm: 12, marginRightMm: 15 });
  });

  it('keeps the table margins with the default calibration', () => {
    expect(pageGeometryFor('a5', DEFAULT_PRINTER_ADJUST, 'en')).toEqual({
      widthMm: 148,
      heightMm: 210,
      marginTopMm: 9,
      marginRightMm: 9,
      marginBottomMm: 11,
      marginLeftMm: 9,
    });
  });
});

describe('papersByKind', () => {
  it('offers the usual paper first', () => {
    expect(papersByKind.receipt[0]).toBe('a5');
    expect(papersByKind.card).toEqual(['a6', 'thermal80']);
    expect(papersByKind.test).toEqual(['thermal80', 'a4', 'a5', 'a6']);
  });
});
