import { fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../test/fake_bridge';
import { renderScreen } from '../test/render_screen';
import { insertAt, type MessageTemplate } from '../features/templates/ReminderTemplateCard';
import { TemplatesScreen } from './TemplatesScreen';

const BUILTIN = ['مرحباً {patient_name}،', 'Hello {patient_name},'];

function stored(change: Partial<MessageTemplate> = {}): MessageTemplate {
  return { id: 't-1', purpose: 'reminder', name: 'Reminder', bodyAr: 'تذكير', bodyEn: 'Reminder text', isDefault: true, ...change };
}

describe('templates screen', () => {
  let bridge: FakeBridge;
  let templates: MessageTemplate[];
  beforeEach(() => {
    bridge = installFakeBridge();
    templates = [];
    bridge.answer('templates_list', () => ({ ok: templates }));
    bridge.answer('template_builtin_reminder', { ok: BUILTIN });
    bridge.answer('template_save', (args) => {
      const input = args.input as Omit<MessageTemplate, 'id'>;
      templates = [{ id: (args.id as string | null) ?? 't-new', ...input }];
      return { ok: templates[0].id };
    });
  });
  afterEach(() => vi.unstubAllGlobals());

  const arabic = () => screen.findByRole<HTMLTextAreaElement>('textbox', { name: 'Arabic message' });
  const english = () => screen.findByRole<HTMLTextAreaElement>('textbox', { name: 'English message' });
  const saves = () => bridge.calls.filter((call) => call.command === 'template_save');

  it('starts from the built-in texts and saving them creates the default reminder', async () => {
    renderScreen(<TemplatesScreen />, { language: 'en' });
    expect((await arabic()).value).toBe(BUILTIN[0]);
    expect((await english()).value).toBe(BUILTIN[1]);
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(saves()).toHaveLength(1));
    expect(saves()[0].args).toEqual({ id: null, input: { purpose: 'reminder', name: null, bodyAr: BUILTIN[0], bodyEn: BUILTIN[1], isDefault: true } });
    expect(await screen.findByText('Saved')).toBeTruthy();
  });

  it('shows the stored texts, the built-in Arabic where none is stored, and saves a cleared body as null', async () => {
    templates = [stored({ purpose: 'custom', id: 't-0', bodyEn: 'Custom' }), stored({ bodyAr: null })];
    renderScreen(<TemplatesScreen />, { language: 'en' });
    expect((await arabic()).value).toBe(BUILTIN[0]);
    expect((await english()).value).toBe('Reminder text');
    fireEvent.change(await arabic(), { target: { value: '   ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(saves()).toHaveLength(1));
    expect(saves()[0].args).toEqual({ id: 't-1', input: { purpose: 'reminder', name: 'Reminder', bodyAr: null, bodyEn: 'Reminder text', isDefault: true } });
  });

  it('warns of a placeholder it does not know, misspelt or in the wrong case, and still saves it as typed', async () => {
    renderScreen(<TemplatesScreen />, { language: 'en' });
    await arabic();
    expect(document.querySelector('[data-unknown-placeholders]')).toBeNull();
    fireEvent.change(await english(), { target: { value: 'Hi {patient_nam}, see you {date} at {time} ({Date}, {patient_nam})' } });
    expect(document.querySelector('[data-unknown-placeholders]')?.textContent).toBe('Not a placeholder, so it is sent as typed: \u2066{patient_nam}\u2069 \u2066{Date}\u2069');
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(saves()).toHaveLength(1));
    expect((saves()[0].args.input as MessageTemplate).bodyEn).toBe('Hi {patient_nam}, see you {date} at {time} ({Date}, {patient_nam})');
  });

  it('sends nothing when both bodies are empty', async () => {
    renderScreen(<TemplatesScreen />, { language: 'en' });
    fireEvent.change(await arabic(), { target: { value: '' } });
    fireEvent.change(await english(), { target: { value: ' ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    expect(await screen.findByText('Enter the message in Arabic or English.')).toBeTruthy();
    expect(saves()).toHaveLength(0);
  });

  it('restores the original texts without storing them', async () => {
    templates = [stored()];
    renderScreen(<TemplatesScreen />, { language: 'en' });
    expect((await arabic()).value).toBe('تذكير');
    fireEvent.click(screen.getByRole('button', { name: 'Restore the original text' }));
    expect((await arabic()).value).toBe(BUILTIN[0]);
    expect((await english()).value).toBe(BUILTIN[1]);
    expect(saves()).toHaveLength(0);
  });

  it('puts a placeholder in place of the selection of the body last focused', async () => {
    templates = [stored({ bodyEn: 'Call us on PHONE today' })];
    renderScreen(<TemplatesScreen />, { language: 'en' });
    const body = await english();
    fireEvent.focus(body);
    body.setSelectionRange(11, 16);
    fireEvent.click(screen.getByRole('button', { name: 'Clinic phone' }));
    await waitFor(() => expect(body.value).toBe('Call us on {clinic_phone} today'));
    expect(insertAt('abc', '{x}', null, null)).toEqual({ text: 'abc{x}', caret: 6 });
    expect(insertAt('abc', '{x}', 1, 1)).toEqual({ text: 'a{x}bc', caret: 4 });
  });
});
