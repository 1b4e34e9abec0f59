import { fireEvent, screen, within } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../../test/fake_bridge';
import { InRouter } from '../../test/in_router';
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
    renderScreen(<UnbilledWorkSection patientId="p1" locked={false} />, {
      language: 'en',
      bootstrap: testBootstrap({ digits: 'latn' }),
    });
    const title = await screen.findByText('خطة علاج الضرس السفلي');
    expect(title.tagName).toBe('BDI');
    expect(title.parentElement?.textContent).toBe('1 × 2,500.00 · خطة علاج الضرس السفلي');
  });

  it('leads a patient without a plan on to starting a visit', async () => {
    bridge.answer('plans_list', { ok: [] });
    bridge.answer('visits_list', { ok: [] });
    bridge.answer('visit_create', { ok: 'v-new' });
    const routes = [
      { path: '/patients/$id', component: () => <UnbilledWorkSection patientId="p1" locked={false} /> },
      { path: '/visits/$id', component: () => <p>the new visit</p> },
    ];
    renderScreen(<InRouter href="/patients/p1" routes={routes} />, { language: 'en' });
    fireEvent.click(await screen.findByRole('button', { name: 'Invoice without work…' }));
    const invoice = await screen.findByRole('dialog', { name: 'New invoice' });
    expect(await within(invoice).findByText('This patient has no treatment plan to bill to.')).toBeTruthy();
    fireEvent.click(within(invoice).getByRole('button', { name: 'Start a visit' }));
    const visit = await screen.findByRole('dialog', { name: 'Start a visit' });
    expect(screen.queryByRole('dialog', { name: 'New invoice' })).toBeNull();
    fireEvent.click(within(visit).getByRole('button', { name: 'Start a visit' }));
    expect(await screen.findByText('the new visit')).toBeTruthy();
    expect(bridge.calls.find((c) => c.command === 'visit_create')?.args).toMatchObject({ patientId: 'p1' });
  });
});
