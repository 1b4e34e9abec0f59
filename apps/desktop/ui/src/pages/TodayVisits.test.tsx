import { screen, waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../test/fake_bridge';
import { InRouter } from '../test/in_router';
import { renderScreen } from '../test/render_screen';
import { MyDayScreen } from './MyDayScreen';
import { appointmentRow } from '../features/appointments/test_rows';
import type { Visit } from '../shared/visits/visit_record';

const inChair = { id: 'v-9', inChair: true } as Visit;
const seated = appointmentRow('a-1', { status: 'in_chair', doctorId: 'd2', inChairAt: Date.now() });

describe('my day and the visit in the chair', () => {
  let bridge: FakeBridge;
  beforeEach(() => {
    sessionStorage.clear();
    bridge = installFakeBridge();
    bridge.answer('doctors_list', {
      ok: [
        { id: 'd1', nameAr: null, nameEn: 'Dr Ali', color: null },
        { id: 'd2', nameAr: null, nameEn: 'Dr Hana', color: null },
      ],
    });
    bridge.answer('chairs_list', { ok: [] });
    bridge.answer('procedures_list', { ok: [] });
    bridge.answer('queue_list', { ok: [] });
    bridge.answer('calendar_get', { ok: { appointments: [seated], hours: {} } });
    bridge.answer('alerts_get', { ok: { auto: [], manual: [] } });
    bridge.answer('visits_current', { ok: [{ id: 'v-0', inChair: false }, inChair] });
    bridge.answer('visit_for_appointment', { ok: { id: 'v-9' } });
  });
  const open = (href: string) =>
    renderScreen(
      <InRouter
        href={href}
        routes={[
          { path: '/today', component: MyDayScreen },
          { path: '/visits/$id', component: () => <p>visit page</p> },
          { path: '/patients/$id', component: () => <p>file</p> },
        ]}
      />,
      { language: 'en' },
    );

  it('takes a doctor into the in-chair visit on opening', async () => {
    bridge.answer('doctor_for_me', { ok: { id: 'd2' } });
    open('/today');
    await screen.findByText('visit page');
    expect(bridge.calls.find((call) => call.command === 'visits_current')?.args).toEqual({ doctorId: 'd2' });
  });

  it('stays when asked to, and offers the open-visit button once the visit is found', async () => {
    bridge.answer('doctor_for_me', { ok: { id: 'd2' } });
    open('/today?stay=true');
    await waitFor(() => expect(bridge.count('visits_current')).toBe(1));
    const button = await screen.findByRole('button', { name: /^Open visit — / });
    await waitFor(() => expect((button as HTMLButtonElement).disabled).toBe(false));
    expect(screen.queryByText('visit page')).toBeNull();
  });

  it('never asks for or moves a user without a doctor record', async () => {
    bridge.answer('doctor_for_me', { ok: null });
    open('/today');
    await screen.findByRole('button', { name: /^Open visit — / });
    await waitFor(() => expect(bridge.count('visit_for_appointment')).toBe(1));
    expect(bridge.count('visits_current')).toBe(0);
    expect(screen.queryByText('visit page')).toBeNull();
  });
});
