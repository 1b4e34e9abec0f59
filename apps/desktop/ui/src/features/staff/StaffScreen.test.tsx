import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../../test/fake_bridge';
import { renderScreen } from '../../test/render_screen';
import { nextInterval } from './intervals';
import { StaffScreen } from './StaffScreen';
import type { Branch, Chair, Procedure, ProcedureCategory } from '../../shared/staff/types';

const BRANCH: Branch = { id: 'b-1', nameAr: 'الفرع الرئيسي', nameEn: 'Main', isDefault: true };
const SECOND: Branch = { id: 'b-2', nameAr: 'فرع المعادي', nameEn: 'Maadi', isDefault: false };

function procedure(change: Partial<Procedure>): Procedure {
  return {
    id: 'p-1',
    code: null,
    nameAr: null,
    nameEn: 'Filling',
    defaultDurationMin: null,
    defaultPricePt: 0,
    categoryId: null,
    scope: 'tooth',
    chartEffect: null,
    active: true,
    vatExempt: false,
    ...change,
  };
}

function lastInput(bridge: FakeBridge, command: string): unknown {
  return bridge.calls.filter((call) => call.command === command).at(-1)?.args.input;
}

describe('staff screen', () => {
  let bridge: FakeBridge;
  beforeEach(() => {
    bridge = installFakeBridge();
    bridge.answer('doctors_list', { ok: [] });
    bridge.answer('branches_list', { ok: [BRANCH] });
    bridge.answer('chairs_list', { ok: [] });
    bridge.answer('procedures_list', { ok: [] });
  });
  afterEach(() => vi.unstubAllGlobals());

  const openTab = async (name: string, language: 'ar' | 'en' = 'en') => {
    renderScreen(<StaffScreen />, { language });
    fireEvent.click(await screen.findByRole('tab', { name }));
  };

  it('adds each new row of hours after the last one', () => {
    const cases: [last: string | null, start: string, end: string][] = [
      [null, '10:00', '14:00'],
      ['14:00', '15:00', '19:00'],
      ['19:00', '20:00', '24:00'],
      ['20:00', '21:00', '24:00'],
      ['22:59', '23:59', '24:00'],
      ['23:00', '10:00', '14:00'],
      ['24:00', '10:00', '14:00'],
      ['9:7', '10:00', '14:00'],
    ];
    for (const [last, start, end] of cases) {
      const rows = last === null ? [] : [{ start: '08:00', end: last }];
      expect(nextInterval(rows), String(last)).toEqual({ start, end });
    }
  });

  it('opens on the doctors tab, first of four', async () => {
    renderScreen(<StaffScreen />, { language: 'en' });
    const tabs = await screen.findAllByRole('tab');
    expect(tabs.map((tab) => tab.textContent)).toEqual(['Doctors', 'Chairs', 'Days off & exceptions', 'Procedures']);
    expect(tabs[0].getAttribute('aria-selected')).toBe('true');
    expect(await screen.findByText('No doctors yet.')).toBeTruthy();
  });

  it('shows a doctor’s colour only as a checked style value', async () => {
    const doctor = { id: 'd-1', nameAr: null, userId: null, specialty: null, phone: null, active: true };
    bridge.answer('doctors_list', {
      ok: [
        { ...doctor, id: 'd-1', nameEn: 'Dr Good', color: '#2E7D32' },
        { ...doctor, id: 'd-2', nameEn: 'Dr Odd', color: 'red;background:url(https://example.com/x)' },
      ],
    });
    const { container } = renderScreen(<StaffScreen />, { language: 'en' });
    await screen.findByText('Dr Odd');
    const dots = [...container.querySelectorAll<HTMLElement>('tbody span[aria-hidden]')].map((dot) =>
      dot.getAttribute('style'),
    );
    expect(dots).toEqual(['background-color: rgb(46, 125, 50);', 'background-color: rgb(148, 163, 184);']);
  });

  it('shows the branch column only for a clinic with two branches', async () => {
    const chairs: Chair[] = [
      { id: 'c-1', nameAr: 'كرسي ١', nameEn: null, branchId: null, active: true },
      { id: 'c-2', nameAr: null, nameEn: 'Chair 2', branchId: 'b-2', active: false },
    ];
    bridge.answer('chairs_list', { ok: chairs });
    for (const [branches, headers] of [
      [[BRANCH], ['Name (Arabic)', 'Name (English)', 'Active', 'Actions']],
      [
        [BRANCH, SECOND],
        ['Name (Arabic)', 'Name (English)', 'Branch', 'Active', 'Actions'],
      ],
    ] as const) {
      bridge.answer('branches_list', { ok: branches });
      const { unmount } = renderScreen(<StaffScreen />, { language: 'en' });
      fireEvent.click(await screen.findByRole('tab', { name: 'Chairs' }));
      await screen.findByText('كرسي ١');
      await waitFor(() => expect(screen.getAllByRole('columnheader').map((cell) => cell.textContent)).toEqual(headers));
      const rows = screen
        .getAllByRole('row')
        .slice(1)
        .map((row) =>
          within(row)
            .getAllByRole('cell')
            .map((cell) => cell.textContent),
        );
      if (branches.length === 1) expect(rows[0].slice(0, 3)).toEqual(['كرسي ١', '—', 'Yes']);
      else expect(rows.map((row) => row[2])).toEqual(['—', 'Maadi']);
      unmount();
    }
  });

  // A name past its bound is refused by the program naming the field: the
  // message goes under it, with the limit, and the dialog stays open.
  it.each([
    { tab: 'Doctors', add: 'Add doctor', command: 'doctor_save' },
    { tab: 'Chairs', add: 'Add chair', command: 'chair_save' },
  ])('$command: a name past its bound is refused under its field', async ({ tab, add, command }) => {
    bridge.answer(command, {
      error: { code: 'text_too_long', message: 'validation failed: text_too_long', member: 'nameEn', limit: 200 },
    });
    await openTab(tab);
    fireEvent.click(await screen.findByRole('button', { name: add }));
    const dialog = await screen.findByRole('dialog');
    const field = within(dialog).getByLabelText('Name (English)');
    fireEvent.change(field, { target: { value: 'x'.repeat(201) } });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(field.getAttribute('aria-invalid')).toBe('true'));
    expect(document.getElementById(field.getAttribute('aria-describedby') ?? '')?.textContent).toBe(
      'That text is too long: at most 200 characters.',
    );
    expect(within(dialog).queryByRole('alert')).toBeNull();
    expect(bridge.count(command)).toBe(1);
  });

  it("says so when a chair takes another chair's name, but not the chair's own", async () => {
    bridge.answer('chairs_list', {
      ok: [{ id: 'c-1', nameAr: 'كرسي ١', nameEn: 'Chair 1', branchId: null, active: true }],
    });
    await openTab('Chairs');
    const warning = 'Another chair already has this name: the two will look alike in the calendar.';
    fireEvent.click(await screen.findByRole('button', { name: 'Add chair' }));
    const dialog = await screen.findByRole('dialog');
    expect(within(dialog).queryByText(warning)).toBeNull();
    fireEvent.change(within(dialog).getByLabelText('Name (Arabic)'), { target: { value: ' كرسي ١ ' } });
    expect(await within(dialog).findByText(warning)).toBeTruthy();
    fireEvent.change(within(dialog).getByLabelText('Name (Arabic)'), { target: { value: 'كرسي ٢' } });
    await waitFor(() => expect(within(dialog).queryByText(warning)).toBeNull());
    fireEvent.click(within(dialog).getByRole('button', { name: 'Cancel' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    fireEvent.click(within(screen.getByText('Chair 1').closest('tr')!).getByRole('button', { name: /^Edit/ }));
    expect(within(await screen.findByRole('dialog')).queryByText(warning)).toBeNull();
  });

  it('puts the focus on the next chair once one is deleted, and on "Add chair" after the last', async () => {
    let chairs: Chair[] = [
      { id: 'c-1', nameAr: null, nameEn: 'Chair 1', branchId: null, active: true },
      { id: 'c-2', nameAr: null, nameEn: 'Chair 2', branchId: null, active: true },
    ];
    bridge.answer('chairs_list', () => ({ ok: chairs }));
    bridge.answer('chair_delete', (args) => {
      chairs = chairs.filter((chair) => chair.id !== args.id);
      return { ok: null };
    });
    await openTab('Chairs');
    const deleteIn = (name: string) =>
      within(screen.getByText(name).closest('tr')!).getByRole('button', { name: `Delete — ${name}` });
    for (const [name, next] of [
      ['Chair 1', () => deleteIn('Chair 2')],
      ['Chair 2', () => screen.getByRole('button', { name: 'Add chair' })],
    ] as const) {
      const opener = await waitFor(() => deleteIn(name));
      opener.focus();
      fireEvent.click(opener);
      fireEvent.click(within(await screen.findByRole('dialog')).getByRole('button', { name: 'Delete' }));
      await waitFor(() => expect(screen.queryByText(name)).toBeNull());
      await waitFor(() => expect(document.activeElement).toBe(next()));
    }
  });

  it('filters the catalogue by category, "-" being the procedures without one', async () => {
    const categories: ProcedureCategory[] = [
      { id: 'k-1', nameAr: 'حشو', nameEn: 'Fillings', active: true },
      { id: 'k-2', nameAr: 'قديم', nameEn: 'Old', active: false },
    ];
    bridge.answer('procedure_categories_list', { ok: categories });
    bridge.answer('procedures_list', {
      ok: [
        procedure({ id: 'p-1', nameEn: 'Composite', categoryId: 'k-1' }),
        procedure({ id: 'p-2', nameEn: 'Scaling' }),
        procedure({ id: 'p-3', nameEn: 'Amalgam', categoryId: 'k-2' }),
      ],
    });
    await openTab('Procedures');
    await screen.findByText('Composite');
    const filter = await screen.findByRole('combobox', { name: 'Category' });
    expect(
      within(filter)
        .getAllByRole('option')
        .map((option) => option.textContent),
    ).toEqual(['All categories', 'Fillings', 'Old', 'No category']);
    const shown = () =>
      screen
        .getAllByRole('row')
        .slice(1)
        .map((row) => within(row).getAllByRole('cell')[2].textContent);
    for (const [value, names] of [
      ['', ['Composite', 'Scaling', 'Amalgam']],
      ['-', ['Scaling']],
      ['k-2', ['Amalgam']],
    ] as const) {
      fireEvent.change(filter, { target: { value } });
      expect(shown(), value).toEqual(names);
    }
  });

  it('offers an inactive category only as the procedure’s own', async () => {
    bridge.answer('procedure_categories_list', {
      ok: [
        { id: 'k-1', nameAr: null, nameEn: 'Fillings', active: true },
        { id: 'k-2', nameAr: null, nameEn: 'Old', active: false },
      ],
    });
    bridge.answer('procedures_list', { ok: [procedure({ id: 'p-1', nameEn: 'Amalgam', categoryId: 'k-2' })] });
    await openTab('Procedures');
    await screen.findByText('Amalgam');
    const choices = async () => {
      const dialog = await screen.findByRole('dialog');
      const select = within(dialog).getByRole('combobox', { name: 'Category' });
      return within(select)
        .getAllByRole('option')
        .map((option) => option.textContent);
    };
    fireEvent.click(screen.getByRole('button', { name: 'Add procedure' }));
    expect(await choices()).toEqual(['No category', 'Fillings']);
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    fireEvent.click(screen.getByRole('button', { name: 'Edit — Amalgam' }));
    expect(await choices()).toEqual(['No category', 'Fillings', 'Old']);
  });

  it('tells how many common procedures were added, in both languages', async () => {
    const cases: [language: 'ar' | 'en', count: number, text: string][] = [
      ['en', 0, 'All the common procedures are already in your catalog.'],
      ['en', 1, '1 procedure added. Set their prices now.'],
      ['en', 5, '5 procedures added. Set their prices now.'],
      ['ar', 0, 'كل الإجراءات الشائعة موجودة بالفعل في الكتالوج.'],
      ['ar', 1, 'أُضيف إجراء واحد (1). حدّد سعره الآن.'],
      ['ar', 5, 'أُضيفت 5 إجراءات. حدّد أسعارها الآن.'],
    ];
    for (const [language, count, text] of cases) {
      bridge.answer('procedures_load_starter', { ok: count });
      const { unmount } = renderScreen(<StaffScreen />, { language });
      fireEvent.click(await screen.findByRole('tab', { name: language === 'en' ? 'Procedures' : 'الإجراءات' }));
      fireEvent.click(
        await screen.findByRole('button', {
          name: language === 'en' ? 'Add common procedures' : 'إضافة الإجراءات الشائعة',
        }),
      );
      expect(await screen.findByText(text)).toBeTruthy();
      unmount();
    }
  });

  it('adds a category trimmed, deletes one after confirmation, and shows a failed list as empty', async () => {
    let listed: ProcedureCategory[] = [{ id: 'k-1', nameAr: 'حشو', nameEn: 'Fillings', active: true }];
    bridge.answer('procedure_categories_list', () => ({ ok: listed }));
    bridge.answer('procedures_list', { ok: [procedure({ id: 'p-1', nameEn: 'Composite', categoryId: 'k-1' })] });
    bridge.answer('procedure_category_save', (args) => {
      const input = args.input as { nameAr: string | null; nameEn: string | null };
      listed = [...listed, { id: 'k-2', nameAr: input.nameAr, nameEn: input.nameEn, active: true }];
      return { ok: 'k-2' };
    });
    bridge.answer('procedure_category_delete', () => {
      listed = listed.filter((category) => category.id !== 'k-1');
      return { ok: null };
    });
    await openTab('Procedures');
    await screen.findByRole('combobox', { name: 'Category' });
    fireEvent.click(screen.getByRole('button', { name: 'Manage categories' }));
    const dialog = await screen.findByRole('dialog');
    const add = within(dialog).getByRole('button', { name: 'Add category' });
    fireEvent.change(within(dialog).getByRole('textbox', { name: 'Name (Arabic)' }), { target: { value: '   ' } });
    fireEvent.change(within(dialog).getByRole('textbox', { name: 'Name (English)' }), { target: { value: ' ' } });
    expect((add as HTMLButtonElement).disabled).toBe(true);
    fireEvent.keyDown(within(dialog).getByRole('textbox', { name: 'Name (English)' }), { key: 'Enter' });
    fireEvent.change(within(dialog).getByRole('textbox', { name: 'Name (English)' }), {
      target: { value: '  Surgery ' },
    });
    fireEvent.click(add);
    await within(dialog).findByText('Surgery');
    expect(lastInput(bridge, 'procedure_category_save')).toEqual({ nameAr: null, nameEn: 'Surgery', active: true });
    expect(bridge.calls.filter((call) => call.command === 'procedure_category_save').at(-1)?.args.id).toBeNull();
    expect((within(dialog).getByRole('textbox', { name: 'Name (English)' }) as HTMLInputElement).value).toBe('');

    fireEvent.click(within(dialog).getByRole('button', { name: 'Delete — Fillings' }));
    expect(
      await screen.findByText('Remove the category “Fillings”? Its procedures stay, without a category.'),
    ).toBeTruthy();
    fireEvent.click(screen.getAllByRole('button', { name: 'Delete' }).at(-1)!);
    await waitFor(() => expect(within(dialog).queryByText('Fillings')).toBeNull());
    fireEvent.click(within(dialog).getByRole('button', { name: 'Close' }));
    await waitFor(() => expect(screen.getAllByRole('row')[1].textContent).toContain('—'));

    bridge.answer('procedure_categories_list', { error: { code: 'internal', message: '123456' } });
    bridge.answer('procedures_load_starter', { ok: 0 });
    fireEvent.click(screen.getByRole('button', { name: 'Add common procedures' }));
    await waitFor(() => expect(screen.queryByRole('combobox', { name: 'Category' })).toBeNull());
  });

  it('saves a procedure with an empty price as 0 and an Arabic price in piastres', async () => {
    bridge.answer('procedure_save', { ok: 'p-new' });
    await openTab('Procedures');
    await screen.findByText('No procedures yet.');
    const cases: [price: string, sent: number | null][] = [
      ['', 0],
      ['١٬٢٥٠٫٥٠', 125050],
      ['12.345', null],
      ['12.3.4', null],
    ];
    for (const [price, sent] of cases) {
      fireEvent.click(screen.getByRole('button', { name: 'Add procedure' }));
      const dialog = await screen.findByRole('dialog');
      fireEvent.change(within(dialog).getByRole('textbox', { name: 'Name (English)' }), {
        target: { value: 'Scaling' },
      });
      fireEvent.change(within(dialog).getByRole('textbox', { name: 'Price (EGP)' }), { target: { value: price } });
      const before = bridge.count('procedure_save');
      fireEvent.click(within(dialog).getByRole('button', { name: 'Save' }));
      if (sent === null) {
        expect(await within(dialog).findByText('Enter a price such as 850 or 850.50.')).toBeTruthy();
        expect(bridge.count('procedure_save')).toBe(before);
        fireEvent.click(within(dialog).getByRole('button', { name: 'Cancel' }));
      } else {
        await waitFor(() => expect(bridge.count('procedure_save')).toBe(before + 1));
        expect((lastInput(bridge, 'procedure_save') as { defaultPricePt: number }).defaultPricePt).toBe(sent);
      }
      await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    }
  });

  it('clears the chart effect when the scope becomes an arch, so the save passes', async () => {
    bridge.answer('procedure_save', { ok: 'p-new' });
    await openTab('Procedures');
    fireEvent.click(await screen.findByRole('button', { name: 'Add procedure' }));
    const dialog = await screen.findByRole('dialog');
    fireEvent.change(within(dialog).getByRole('textbox', { name: 'Name (English)' }), { target: { value: 'Denture' } });
    fireEvent.change(within(dialog).getByRole('combobox', { name: 'Leaves on the chart' }), {
      target: { value: 'crown' },
    });
    fireEvent.change(within(dialog).getByRole('combobox', { name: 'Applied to' }), { target: { value: 'arch' } });
    await waitFor(() => expect(within(dialog).queryByRole('combobox', { name: 'Leaves on the chart' })).toBeNull());
    fireEvent.click(within(dialog).getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(bridge.count('procedure_save')).toBe(1));
    expect(lastInput(bridge, 'procedure_save')).toMatchObject({
      scope: 'arch',
      chartEffect: null,
      defaultDurationMin: null,
    });
  });

  it('names the colour choice and each day’s copy by its day, and moves to a new row of hours', async () => {
    const doctor = {
      id: 'd-1',
      nameAr: null,
      nameEn: 'Dr Ali',
      userId: null,
      color: '#1f5f8b',
      specialty: null,
      phone: null,
      active: true,
    };
    bridge.answer('doctors_list', { ok: [doctor] });
    bridge.answer('users_list', { ok: [] });
    bridge.answer('schedule_weekly', { ok: [] });
    bridge.answer('settings_get', { ok: { settings: { weekStart: 6, weekendDays: [5] } } });
    await openTab('Doctors');
    fireEvent.click(await screen.findByRole('button', { name: 'Edit — Dr Ali' }));
    const edit = await screen.findByRole('dialog', { name: 'Edit doctor' });
    expect(within(edit).getByRole('radiogroup', { name: 'Calendar colour' })).toBeTruthy();
    fireEvent.click(within(edit).getByRole('button', { name: 'Cancel' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());

    fireEvent.click(screen.getByRole('button', { name: 'Working hours — Dr Ali' }));
    const hours = await screen.findByRole('dialog', { name: 'Working hours — Dr Ali' });
    await within(hours).findByRole('button', { name: 'Copy to all open days — Saturday' });
    expect(within(hours).getAllByRole('button', { name: /^Copy to all open days — / })).toHaveLength(6);
    const add = within(hours).getByRole('button', { name: 'Add hours on Monday' });
    add.focus();
    fireEvent.click(add);
    const monday = within(hours).getByRole('group', { name: 'Monday' });
    await waitFor(() =>
      expect(document.activeElement).toBe(monday.querySelector('[data-interval-row="0"] :is(input, select)')),
    );
  });

  it('names a doctor’s upcoming appointments before he is deleted or set inactive', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(Date.UTC(2026, 0, 5, 6, 0));
    const doctor = {
      id: 'd-1',
      nameAr: null,
      nameEn: 'Dr Ali',
      userId: null,
      color: '#0ea5e9',
      specialty: null,
      phone: null,
      active: true,
    };
    bridge.answer('doctors_list', { ok: [doctor] });
    bridge.answer('users_list', { ok: [] });
    const booked = (id: string, date: string, status = 'booked', doctorId = 'd-1') => ({
      id,
      date,
      status,
      doctorId,
      startMin: 600,
    });
    bridge.answer('calendar_get', {
      ok: {
        appointments: [
          booked('a', '2026-01-05'),
          booked('b', '2026-03-01'),
          booked('c', '2026-02-01', 'cancelled'),
          booked('d', '2026-02-01', 'booked', 'd-2'),
        ],
        hours: {},
      },
    });
    bridge.answer('doctor_save', { ok: 'd-1' });
    try {
      await openTab('Doctors');
      fireEvent.click(await screen.findByRole('button', { name: 'Delete — Dr Ali' }));
      expect(
        await screen.findByText(
          'Upcoming appointments with this doctor: 2. They stay booked and the calendar shows them marked “In the Trash”.',
        ),
      ).toBeTruthy();
      fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));

      fireEvent.click(screen.getByRole('button', { name: 'Edit — Dr Ali' }));
      const dialog = await screen.findByRole('dialog', { name: 'Edit doctor' });
      fireEvent.click(within(dialog).getByLabelText('Active'));
      fireEvent.change(within(dialog).getByLabelText('Phone'), { target: { value: ' ٠١٠٠١٢٣٤٥٦٧ ' } });
      fireEvent.click(within(dialog).getByRole('button', { name: 'Save' }));
      expect(
        await screen.findByText(
          'Upcoming appointments with this doctor: 2. They stay booked and the calendar shows them marked “Inactive”.',
        ),
      ).toBeTruthy();
      expect(bridge.count('doctor_save')).toBe(0);
      fireEvent.click(screen.getByRole('button', { name: 'Set inactive' }));
      await waitFor(() => expect(bridge.count('doctor_save')).toBe(1));
      expect(lastInput(bridge, 'doctor_save')).toMatchObject({ active: false, phone: '01001234567' });
    } finally {
      vi.useRealTimers();
    }
  });
});
