import { screen } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../../test/fake_bridge';
import { renderScreen, testBootstrap } from '../../test/render_screen';
import type { UnbilledItem } from './billing_types';
import { UnbilledWorkSection } from './UnbilledWorkSection';

const ITEM: UnbilledItem = {
  performedId: 'w1',
  visitId: 'v1',
  visitDate: '2026-01-05',
  planId: 'tp1',
  planTitle: 'خطة علاج الضرس السفلي',
  nameAr: 'تاج',
  nameEn: 'Crown',
  tooth: null,
  surfaces: null,
  arch: null,
  qty: 1,
  unitPricePt: 250000,
  lineTotalPt: 250000,
  late: false,
};

describe('unbilled work', () => {
  let bridge: FakeBridge;
  beforeEach(() => {
    bridge = installFakeBridge();
    bridge.answer('billing_unbilled', { ok: [ITEM] });
  });

  it('keeps an Arabic plan title out of the run of its figures in English', async () => {
    renderScreen(<UnbilledWorkSection patientId="p1" locked={false} />, { language: 'en', bootstrap: testBootstrap({ digits: 'latn' }) });
    const title = await screen.findByText('خطة علاج الضرس السفلي');
    expect(title.tagName).toBe('BDI');
    expect(title.parentElement?.textContent).toBe('1 × 2,500.00 · خطة علاج الضرس السفلي');
  });
});
