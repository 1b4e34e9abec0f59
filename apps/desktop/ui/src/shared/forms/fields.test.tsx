import { QueryClientProvider } from '@tanstack/react-query';
import { act, fireEvent, render, screen } from '@testing-library/react';
import type { ReactNode } from 'react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { z } from 'zod';
import { createQueryClient } from '../../lib/cache/query_client';
import { initTranslations } from '../../lib/i18n/translations';
import { installFakeBridge } from '../../test/fake_bridge';
import { DateField, dateTextOfValue, dateValueOfTyping, dateValueWhileTyping, nextTyping } from './DateField';
import { NumberField, numberOfTyping, SelectField, TextField } from './fields';
import { PlainNumberInput } from './PlainNumberInput';
import { ModalDialog } from '../ui/ModalDialog';
import { SchemaForm } from './SchemaForm';
import { minuteChoices, TimeField } from './TimeField';
import { useSchemaForm } from './useSchemaForm';

const schema = z.object({
  name: z.string().trim().min(1, 'errors.name_required'),
  day: z.string().regex(/^\d{4}-\d{2}-\d{2}$/, 'errors.invalid_date'),
  at: z.string(),
});

function Form({ onValid }: { onValid: (values: unknown) => void }) {
  const form = useSchemaForm(schema, { name: '', day: '', at: '' });
  return (
    <SchemaForm form={form} onValid={onValid}>
      <TextField name="name" label="Name" />
      <DateField name="day" label="Day" weekStart={6} />
      <TimeField name="at" label="At" endOfDay />
      <button type="submit">go</button>
    </SchemaForm>
  );
}

// The form above, or `shown` in its place.
function mount(onValid = vi.fn(), shown?: ReactNode) {
  const i18n = initTranslations('en');
  render(
    <I18nextProvider i18n={i18n}>
      <QueryClientProvider client={createQueryClient()}>{shown ?? <Form onValid={onValid} />}</QueryClientProvider>
    </I18nextProvider>,
  );
  return onValid;
}

// Every control the shared parts draw for typing, and their form, tell the
// browser to keep and offer nothing: a name or phone typed for one patient
// would otherwise be offered in the next patient's form.
function EveryPart() {
  const form = useSchemaForm(z.object({}).passthrough(), {});
  return (
    <SchemaForm form={form} onValid={() => {}}>
      <TextField name="nameEn" label="Name" />
      <TextField name="phone" label="Phone" type="tel" inputMode="tel" />
      <TextField name="notes" label="Notes" multiline />
      <TextField name="username" label="User" spellCheck={false} />
      <NumberField name="count" label="Count" />
      <DateField name="day" label="Day" weekStart={6} />
      <TimeField name="at" label="At" />
      <SelectField name="kind" label="Kind" options={[{ value: 'a', label: 'A' }]} />
      <PlainNumberInput id="plain" value={1} onNumber={() => {}} />
    </SchemaForm>
  );
}

describe('date field text', () => {
  it('turns typing into a day, an empty text or the incomplete text', () => {
    expect(dateValueOfTyping('01022024')).toBe('2024-02-01');
    expect(dateValueOfTyping('٠١٠٢٢٠٢٤')).toBe('2024-02-01');
    expect(dateValueOfTyping('3102')).toBe('31/02');
    expect(dateValueOfTyping('31/02/2024')).toBe('31/02/2024');
    expect(dateValueOfTyping('ab')).toBe('');
    expect(dateTextOfValue('2024-02-01', 'latn')).toBe('01/02/2024');
    expect(dateTextOfValue('2024-02-01', 'arab')).toBe('٠١/٠٢/٢٠٢٤');
    expect(dateTextOfValue('31/02', 'latn')).toBe('31/02');
  });

  it('offers minutes on the step plus the value’s own minute', () => {
    expect(minuteChoices(15)).toEqual([0, 15, 30, 45]);
    expect(minuteChoices(15, 7)).toEqual([0, 7, 15, 30, 45]);
    expect(minuteChoices(0)).toHaveLength(60);
    expect(minuteChoices(90)).toEqual([0]);
  });
});

describe('schema forms', () => {
  beforeEach(() => {
    installFakeBridge();
  });
  afterEach(() => {
    vi.unstubAllGlobals();
  });

  it('tell the browser to keep nothing typed into any of their fields', async () => {
    mount(vi.fn(), <EveryPart />);
    // The date field's calendar draws its own controls once open.
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Open calendar' })));
    const typed = [...document.querySelectorAll('form, textarea, input')].filter(
      (element) => !(element instanceof HTMLInputElement) || !['checkbox', 'radio', 'button'].includes(element.type),
    );
    const named = (element: Element) =>
      `${element.tagName.toLowerCase()} ${element.getAttribute('name') ?? element.id}`;
    expect(typed.map(named)).toEqual([
      'form ',
      'input nameEn',
      'input phone',
      'textarea notes',
      'input username',
      'input count',
      'input day',
      'input plain',
    ]);
    expect(typed.filter((element) => element.getAttribute('autocomplete') !== 'off').map(named)).toEqual([]);
    expect(screen.getByLabelText('User').getAttribute('spellcheck')).toBe('false');
  });

  it('checks on submission, then again on every change', async () => {
    const onValid = mount();
    await act(async () => fireEvent.click(screen.getByText('go')));
    expect(screen.getByText('Enter a name in Arabic or English.')).toBeTruthy();
    expect(screen.getByText('A valid date was expected, as day/month/year.')).toBeTruthy();
    expect(screen.getByLabelText('Name').getAttribute('aria-invalid')).toBe('true');

    await act(async () => fireEvent.change(screen.getByLabelText('Name'), { target: { value: 'Sara' } }));
    expect(screen.queryByText('Enter a name in Arabic or English.')).toBeNull();

    await act(async () => fireEvent.change(screen.getByLabelText('Day'), { target: { value: '01022024' } }));
    expect((screen.getByLabelText('Day') as HTMLInputElement).value).toBe('01/02/2024');
    expect(screen.queryByText('A valid date was expected, as day/month/year.')).toBeNull();

    await act(async () =>
      fireEvent.change(screen.getByRole('combobox', { name: 'At Hour' }), { target: { value: '12' } }),
    );
    expect((screen.getByRole('combobox', { name: 'At Minute' }) as HTMLSelectElement).value).toBe('0');
    await act(async () => fireEvent.click(screen.getByText('go')));
    expect(onValid).toHaveBeenCalledWith({ name: 'Sara', day: '2024-02-01', at: '24:00' }, expect.anything());
  });

  it.each([
    ['1985-03-12', '12/03/1985', '1985-03-12'],
    ['١٩٨٥-٠٣-١٢', '12/03/1985', '1985-03-12'],
    ['12/3/1985', '12/03/1985', '1985-03-12'],
    ['١٢/٣/١٩٨٥', '12/03/1985', '1985-03-12'],
    ['12031985', '12/03/1985', '1985-03-12'],
    ['1985-3-7', '1985-3-7', '1985-03-07'],
  ])('reads %s typed key by key as %s', async (typed, shown, day) => {
    const onValid = mount();
    const field = screen.getByLabelText('Day') as HTMLInputElement;
    for (const key of typed) await act(async () => fireEvent.change(field, { target: { value: field.value + key } }));
    expect(field.value).toBe(shown);
    await act(async () => fireEvent.blur(field));
    await act(async () => fireEvent.change(screen.getByLabelText('Name'), { target: { value: 'Sara' } }));
    await act(async () => fireEvent.click(screen.getByText('go')));
    expect(onValid).toHaveBeenCalledWith(expect.objectContaining({ day }), expect.anything());
  });

  it('starts again from the box after a deletion inside what was typed', () => {
    expect(nextTyping({ raw: '1985', shown: '19/85' }, '19/85', '19/85-')).toBe('1985-');
    expect(nextTyping({ raw: '1985', shown: '19/85' }, '19/85', '19/8')).toBe('19/8');
    // A value set from outside since the last key: the box's text alone.
    expect(nextTyping({ raw: '1985', shown: '19/85' }, '', '1')).toBe('1');
    expect([
      dateValueWhileTyping('1985-03-1'),
      dateValueWhileTyping('1985-03-12'),
      dateValueWhileTyping('12/3/1'),
    ]).toEqual(['1985-03-1', '1985-03-12', '12/03/1']);
  });

  it('picks a day from the calendar and closes it on Escape', async () => {
    mount();
    await act(async () => fireEvent.click(screen.getByLabelText('Open calendar')));
    expect(screen.getByTestId('date-calendar')).toBeTruthy();
    const today = screen.getByRole('button', { current: 'date' });
    await act(async () => fireEvent.click(today));
    expect(screen.queryByTestId('date-calendar')).toBeNull();
    expect((screen.getByLabelText('Day') as HTMLInputElement).value).toMatch(/^\d{2}\/\d{2}\/\d{4}$/);
    await act(async () => fireEvent.click(screen.getByLabelText('Open calendar')));
    await act(async () => fireEvent.keyDown(document, { key: 'Escape' }));
    expect(screen.queryByTestId('date-calendar')).toBeNull();
  });
});

describe('the time field', () => {
  it.each([
    ['en', ['At Hour', 'At Minute', 'At AM or PM'], false],
    ['ar', ['At الساعة', 'At الدقيقة', 'At صباحًا أو مساءً'], true],
  ] as const)(
    'in %s puts the period after the time in reading order, and Tab meets it last',
    (language, names, drawnFirst) => {
      installFakeBridge();
      const i18n = initTranslations(language);
      void i18n.changeLanguage(language);
      try {
        render(
          <I18nextProvider i18n={i18n}>
            <QueryClientProvider client={createQueryClient()}>
              <Form onValid={vi.fn()} />
            </QueryClientProvider>
          </I18nextProvider>,
        );
        expect(
          screen.getAllByRole('combobox').map((select) =>
            select
              .getAttribute('aria-labelledby')!
              .split(' ')
              .map((id) => document.getElementById(id)!.textContent)
              .join(' '),
          ),
        ).toEqual(names);
        // In Arabic the period is drawn on the time's left, the reading order's end.
        expect(document.querySelector('select[data-period]')!.classList.contains('order-first')).toBe(drawnFirst);
      } finally {
        void i18n.changeLanguage('en');
        vi.unstubAllGlobals();
      }
    },
  );
});

describe('the date field in a dialog', () => {
  beforeEach(() => {
    installFakeBridge();
  });
  afterEach(() => {
    vi.unstubAllGlobals();
  });

  it('opens its calendar inside the dialog, names its buttons, and Escape closes the calendar alone', async () => {
    const onClose = vi.fn();
    const i18n = initTranslations('en');
    render(
      <I18nextProvider i18n={i18n}>
        <QueryClientProvider client={createQueryClient()}>
          <ModalDialog open title="Booking" onClose={onClose}>
            <Form onValid={vi.fn()} />
          </ModalDialog>
        </QueryClientProvider>
      </I18nextProvider>,
    );
    await act(async () => fireEvent.change(screen.getByLabelText('Day'), { target: { value: '12/3/2018' } }));
    expect((screen.getByLabelText('Day') as HTMLInputElement).value).toBe('12/03/2018');
    await act(async () => fireEvent.click(screen.getByLabelText('Open calendar')));
    const calendar = screen.getByTestId('date-calendar');
    expect(screen.getByRole('dialog', { name: 'Booking' }).contains(calendar)).toBe(true);
    expect(calendar.style.position).not.toBe('fixed');
    expect(screen.getByRole('button', { name: 'Previous month' })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Next month' })).toBeTruthy();
    await act(async () => fireEvent.keyDown(calendar, { key: 'Escape' }));
    expect(screen.queryByTestId('date-calendar')).toBeNull();
    expect(onClose).not.toHaveBeenCalled();
    expect(document.activeElement).toBe(screen.getByLabelText('Open calendar'));
  });
});

describe('number fields', () => {
  const minutes = z.object({ minutes: z.number({ error: 'errors.invalid_number' }).int().min(5) });
  function MinutesForm({ onValid, start }: { onValid: (values: unknown) => void; start: number }) {
    const form = useSchemaForm(minutes, { minutes: start });
    return (
      <SchemaForm form={form} onValid={onValid}>
        <NumberField name="minutes" label="Minutes" />
        <button type="submit">go</button>
      </SchemaForm>
    );
  }

  it.each([
    ['Western', '45', 45],
    ['Eastern Arabic', '٤٥', 45],
    ['Persian', '۴۵', 45],
    ['mixed, with spaces', ' ٣0 ', 30],
  ])('reads %s digits as the number typed', async (_, typed, expected) => {
    const onValid = vi.fn();
    render(
      <I18nextProvider i18n={initTranslations('en')}>
        <MinutesForm onValid={onValid} start={20} />
      </I18nextProvider>,
    );
    const field = screen.getByLabelText('Minutes') as HTMLInputElement;
    expect(field.value).toBe('20');
    await act(async () => fireEvent.change(field, { target: { value: typed } }));
    expect(field.value).toBe(typed);
    await act(async () => fireEvent.click(screen.getByText('go')));
    expect(onValid).toHaveBeenCalledWith({ minutes: expected }, expect.anything());
  });

  it('gives no number for an empty or non-numeric text', () => {
    for (const typed of ['', '  ', 'abc', '4a', '٤-٥']) expect(numberOfTyping(typed)).toBeNaN();
    expect(numberOfTyping('۱۲٫۵')).toBe(12.5);
    expect(numberOfTyping(7)).toBe(7);
  });
});
