import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { initTranslations } from '../../lib/i18n/translations';
import { chartMeta, findingOf, toothOf } from '../../test/chart_fixtures';
import { installFakeBridge } from '../../test/fake_bridge';
import { renderScreen } from '../../test/render_screen';
import { addDays } from '../format/calendar';
import {
  chartRows,
  defaultDentition,
  describeTooth,
  toothAtKey,
  toothDisplayLabel,
  toothNameLabel,
  type Finding,
} from './chart';
import { ToothChart } from './ToothChart';
import { ToothGlyph } from './ToothGlyph';
import { ToothPanel } from './ToothPanel';

function glyph(fdi: number, findings: Finding[]) {
  const { container } = render(<ToothGlyph tooth={toothOf(fdi)} findings={findings} />);
  const areas = Object.fromEntries(
    [...container.querySelectorAll('[data-area]')].map((area) => [
      area.getAttribute('data-area'),
      area.getAttribute('data-condition'),
    ]),
  );
  const marks = [...container.querySelectorAll('[data-mark]')].map((mark) => mark.getAttribute('data-mark'));
  return { areas, marks, container };
}

describe('tooth drawing', () => {
  it.each([
    // tooth, surfaces, the areas they colour
    [11, 'OB', ['centre', 'top']],
    [46, 'OB', ['centre', 'bottom']],
    [16, 'M', ['right']],
    [16, 'D', ['left']],
    [26, 'M', ['left']],
    [36, 'D', ['right']],
    [46, 'D', ['left']],
    [36, 'L', ['top']],
    [21, 'L', ['bottom']],
    [55, 'B', ['top']],
    [75, 'M', ['left']],
  ])('tooth %i with %s colours %j', (fdi, surfaces, coloured) => {
    const { areas } = glyph(fdi, [findingOf(fdi, 'caries', surfaces)]);
    expect(
      Object.keys(areas)
        .filter((area) => areas[area] === 'caries')
        .sort(),
    ).toEqual([...coloured].sort());
  });

  it('takes the latest finding of a surface, the later in the list on equal times', () => {
    const caries = findingOf(16, 'caries', 'MO', 100);
    const filling = findingOf(16, 'filling', 'O', 200);
    expect(glyph(16, [filling, caries]).areas).toMatchObject({ centre: 'filling', right: 'caries' });
    const tied = findingOf(16, 'other', 'O', 200);
    expect(glyph(16, [caries, filling, tied]).areas.centre).toBe('other');
    expect(glyph(16, [caries, tied, filling]).areas.centre).toBe('filling');
  });

  it.each([
    ['crown', null, ['crown']],
    ['bridge', null, ['bridge']],
    ['rct', null, ['rct']],
    ['implant', null, ['implant']],
    ['extraction_needed', null, ['extraction_needed']],
    ['missing', null, ['missing']],
    ['other', null, ['other']],
    ['other', 'O', []],
    ['caries', null, []],
    ['filling', null, []],
  ] as const)('a %s finding with surfaces %s draws the marks %j', (condition, surfaces, marks) => {
    const drawn = glyph(16, [findingOf(16, condition, surfaces)]);
    expect(drawn.marks).toEqual(marks);
    // Only a finding with surfaces colours areas.
    expect(Object.values(drawn.areas).some((area) => area !== null)).toBe(surfaces !== null);
  });

  it('draws the marks in their order, greys a missing tooth and leaves the areas under a crown', () => {
    const drawn = glyph(16, [
      findingOf(16, 'missing', null),
      findingOf(16, 'caries', 'O'),
      findingOf(16, 'rct', null),
      findingOf(16, 'crown', null),
    ]);
    expect(drawn.marks).toEqual(['crown', 'rct', 'missing']);
    expect(drawn.areas.centre).toBe('caries');
    expect(drawn.container.querySelector('svg > g')?.getAttribute('opacity')).toBe('0.5');
  });
});

describe('starting dentition', () => {
  const today = '2026-12-15';
  it.each([
    ['born four years ago', '2022-12-15', 'primary'],
    ['born five years ago tomorrow', '2021-12-16', 'primary'],
    ['born ten years ago', '2016-12-15', 'both'],
    ['born thirteen years ago', '2013-12-15', 'permanent'],
    ['no date of birth', null, 'permanent'],
    ['a malformed date', '2020-02-30', 'permanent'],
    ['a date that is not a date', 'soon', 'permanent'],
    ['a date after today', addDays(today, 1), 'permanent'],
  ])('%s gives %s', (_, birth, dentition) => {
    expect(defaultDentition(birth, today)).toBe(dentition);
  });
});

describe('tooth names', () => {
  const t = initTranslations('en').t;
  it('joins the conditions in the tooth’s own letters', () => {
    expect(describeTooth(t, '11', true, [findingOf(11, 'caries', 'OB'), findingOf(11, 'crown', null)])).toBe(
      'Tooth 11 · Caries (IF) · Crown',
    );
    expect(describeTooth(t, '46', false, [findingOf(46, 'filling', 'MOD')])).toBe('Tooth 46 · Filling (MOD)');
    expect(describeTooth(t, 'UR6', false, [])).toBe('Tooth UR6');
  });

  it('names a tooth button with the label it shows as a word of its name', () => {
    const of = (fdi: number) => chartMeta('palmer').teeth.find((tooth) => tooth.fdi === fdi)!;
    expect([
      toothNameLabel(of(16), 'palmer'),
      toothNameLabel(of(46), 'palmer'),
      toothNameLabel(toothOf(18), 'fdi'),
    ]).toEqual(['UR 6', 'LR 6', '18']);
  });

  it('names a tooth by its text, or its number when the table lacks it', () => {
    const plain = (n: number) => String(n);
    expect(toothDisplayLabel(chartMeta('palmer').teeth, 16, plain)).toBe('UR6');
    expect(toothDisplayLabel(chartMeta('universal').teeth, 16, plain)).toBe('3');
    expect(toothDisplayLabel([], 16, plain)).toBe('16');
  });

  it('lays each row out from the patient’s right back tooth', () => {
    expect(chartRows('permanent').map((row) => [row[0], row[7], row[8], row[15]])).toEqual([
      [18, 11, 21, 28],
      [48, 41, 31, 38],
    ]);
    expect(chartRows('both').map((row) => row[0])).toEqual([18, 55, 85, 48]);
  });
});

describe('moving between teeth with the keys', () => {
  it.each([
    // dentition, from, key, to
    ['permanent', 18, 'ArrowRight', 17],
    ['permanent', 11, 'ArrowRight', 21],
    ['permanent', 21, 'ArrowLeft', 11],
    ['permanent', 18, 'ArrowLeft', null],
    ['permanent', 28, 'ArrowRight', null],
    ['permanent', 16, 'End', 28],
    ['permanent', 16, 'Home', 18],
    ['permanent', 18, 'Home', null],
    ['permanent', 16, 'ArrowDown', 46],
    ['permanent', 37, 'ArrowUp', 27],
    ['permanent', 16, 'ArrowUp', null],
    ['permanent', 46, 'ArrowDown', null],
    ['permanent', 16, 'Enter', null],
    ['both', 15, 'ArrowDown', 55],
    ['both', 18, 'ArrowDown', 55],
    ['both', 14, 'ArrowDown', 54],
    ['both', 21, 'ArrowDown', 61],
    ['both', 26, 'ArrowDown', 65],
    ['both', 55, 'ArrowUp', 15],
    ['both', 65, 'ArrowUp', 25],
    ['both', 55, 'ArrowDown', 85],
    ['both', 85, 'ArrowDown', 45],
    ['primary', 51, 'ArrowRight', 61],
    ['primary', 61, 'ArrowDown', 71],
  ] as const)('in the %s chart, %i with %s goes to %s', (dentition, from, key, to) => {
    expect(toothAtKey(chartRows(dentition), from, key)).toBe(to);
  });
});

describe('tooth chart', () => {
  it('is one Tab stop, on the chosen tooth or the first, moved by the arrow keys in either language', () => {
    const chart = (selected: number | null) => (
      <div dir="rtl">
        <ToothChart
          meta={chartMeta()}
          findings={[]}
          dentition="permanent"
          selected={selected}
          onSelect={() => undefined}
        />
      </div>
    );
    const first = renderScreen(chart(null), { language: 'ar' });
    const stops = () =>
      [...document.querySelectorAll('[data-tooth]')]
        .filter((tooth) => tooth.getAttribute('tabindex') === '0')
        .map((tooth) => tooth.getAttribute('data-tooth'));
    const tooth = (fdi: number) => document.querySelector(`[data-tooth="${fdi}"]`) as HTMLElement;
    expect(stops()).toEqual(['18']);
    first.unmount();
    renderScreen(chart(36), { language: 'ar' });
    expect(stops()).toEqual(['36']);
    tooth(36).focus();
    fireEvent.keyDown(tooth(36), { key: 'ArrowRight' });
    expect(document.activeElement).toBe(tooth(37));
    fireEvent.keyDown(tooth(37), { key: 'ArrowUp' });
    expect(document.activeElement).toBe(tooth(27));
    fireEvent.keyDown(tooth(27), { key: 'Home' });
    expect(document.activeElement).toBe(tooth(18));
    expect(stops()).toEqual(['18']);
  });

  it('starts at tooth 18 on the left in Arabic and names each tooth’s findings', () => {
    renderScreen(
      <div dir="rtl">
        <ToothChart
          meta={chartMeta()}
          findings={[findingOf(36, 'caries', 'OD')]}
          dentition="permanent"
          selected={null}
          onSelect={() => undefined}
        />
      </div>,
      { language: 'en' },
    );
    const buttons = screen.getAllByRole('button');
    expect(buttons[0].getAttribute('data-tooth')).toBe('18');
    expect(buttons[0].closest('[dir]')?.getAttribute('dir')).toBe('ltr');
    expect(screen.getByRole('button', { name: 'Tooth 36 · Caries (OD)' }).getAttribute('title')).toBe(
      'Tooth 36 · Caries (OD)',
    );
  });

  it('shows plan marks in the primary colour until all are done, and no badge without work', () => {
    const marks = new Map([
      [16, { total: 2, done: 1 }],
      [26, { total: 1, done: 1 }],
      [36, { total: 0, done: 0 }],
    ]);
    const { container } = renderScreen(
      <ToothChart meta={chartMeta()} findings={[]} dentition="permanent" selected={16} marks={marks} />,
    );
    const badge = (fdi: number) => container.querySelector(`[data-tooth="${fdi}"] [data-mark-badge]`);
    expect([badge(16)?.getAttribute('data-mark-badge'), badge(26)?.getAttribute('data-mark-badge'), badge(36)]).toEqual(
      ['open', 'done', null],
    );
    expect(screen.getAllByRole('button').every((button) => (button as HTMLButtonElement).disabled)).toBe(true);
  });
});

describe('tooth panel', () => {
  it('sends no surfaces for a crown after letters were pressed, with the visit', async () => {
    const bridge = installFakeBridge();
    bridge.answer('finding_add', { ok: 'f-new' });
    const meta = chartMeta();
    renderScreen(
      <ToothPanel
        patientId="p-1"
        tooth={toothOf(16)}
        teeth={meta.teeth}
        findings={[]}
        readOnly={false}
        visitId="v-1"
        onClose={() => undefined}
      />,
      {
        language: 'en',
      },
    );
    fireEvent.click(screen.getByRole('button', { name: 'Record a condition' }));
    // A finding may leave the surfaces empty: it is then of the whole tooth.
    expect(screen.getByRole('group', { name: 'Surfaces' }).getAttribute('aria-describedby')).toBeTruthy();
    expect(screen.getByRole('group', { name: 'Surfaces' }).textContent).toContain('Leave empty for the whole tooth.');
    fireEvent.click(screen.getByRole('button', { name: 'O' }));
    fireEvent.click(screen.getByRole('button', { name: 'D' }));
    fireEvent.change(screen.getByLabelText('Condition'), { target: { value: 'crown' } });
    expect(screen.queryByRole('button', { name: 'O' })).toBeNull();
    fireEvent.change(screen.getByLabelText('Material'), { target: { value: '  zirconia ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(bridge.count('finding_add')).toBe(1));
    expect(bridge.calls.find((call) => call.command === 'finding_add')?.args).toEqual({
      patientId: 'p-1',
      input: { tooth: 16, surfaces: null, condition: 'crown', material: 'zirconia', notes: null, visitId: 'v-1' },
    });
    await screen.findByText('Saved');
    expect(screen.getByRole('button', { name: 'Record a condition' })).toBeTruthy();
  });

  it('moves the focus into the form it opens, and back to “Record a condition” after a save or a cancel', async () => {
    const bridge = installFakeBridge();
    bridge.answer('finding_add', { ok: 'f-new' });
    const meta = chartMeta();
    renderScreen(
      <ToothPanel
        patientId="p-1"
        tooth={toothOf(16)}
        teeth={meta.teeth}
        findings={[]}
        readOnly={false}
        onClose={() => undefined}
      />,
      { language: 'en' },
    );
    const record = () => screen.getByRole('button', { name: 'Record a condition' });
    for (const finish of ['Save', 'Cancel']) {
      record().focus();
      fireEvent.click(record());
      await waitFor(() => expect(document.activeElement).toBe(screen.getByLabelText('Condition')));
      fireEvent.click(screen.getByRole('button', { name: finish }));
      await waitFor(() => expect(document.activeElement).toBe(record()));
    }
  });

  it('keeps the form open with the refusal, shows front-tooth letters and no actions when read-only', async () => {
    const bridge = installFakeBridge();
    bridge.answer('finding_add', { error: { code: 'finding_exists', message: 'validation failed: finding_exists' } });
    const meta = chartMeta();
    const first = renderScreen(
      <ToothPanel
        patientId="p-1"
        tooth={toothOf(11)}
        teeth={meta.teeth}
        findings={[findingOf(11, 'caries', 'OB')]}
        readOnly={false}
        onClose={() => undefined}
      />,
      { language: 'en' },
    );
    expect(screen.getByText('IF')).toBeTruthy();
    // A finding's actions name the finding they act on.
    expect(screen.getByRole('button', { name: 'Edit — Caries IF' })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Delete — Caries IF' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Record a condition' }));
    fireEvent.click(screen.getByRole('button', { name: 'I' }));
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await screen.findByText('This condition is already recorded on that tooth and surface.');
    expect(bridge.calls.find((call) => call.command === 'finding_add')?.args.input).toMatchObject({
      surfaces: 'O',
      visitId: null,
    });
    expect(screen.getByRole('button', { name: 'Save' })).toBeTruthy();
    first.unmount();
    renderScreen(
      <ToothPanel
        patientId="p-1"
        tooth={toothOf(11)}
        teeth={meta.teeth}
        findings={[findingOf(11, 'caries', 'OB')]}
        readOnly
        onClose={() => undefined}
      />,
      {
        language: 'en',
      },
    );
    expect(screen.getByText('Caries')).toBeTruthy();
    expect(screen.queryByRole('button', { name: /^Edit/ })).toBeNull();
    expect(screen.queryByRole('button', { name: 'Record a condition' })).toBeNull();
  });
});
