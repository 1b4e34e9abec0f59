// The reminder's Arabic and English texts, with buttons that insert a
// placeholder where the caret was in the body last focused.
import { queryOptions, useQueryClient } from '@tanstack/react-query';
import { useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { commands } from '../../lib/client/command_client';
import { useErrorText } from '../../lib/i18n/hooks';
import { useToast } from '../../lib/toast/ToastProvider';
import { FieldFrame, INPUT_CLASS } from '../../shared/forms/FieldFrame';
import { SchemaForm } from '../../shared/forms/SchemaForm';
import { messageTemplateSchema, REMINDER_PLACEHOLDERS } from '../../shared/forms/schemas/staff';
import { useSchemaForm } from '../../shared/forms/useSchemaForm';
import { Button } from '../../shared/ui/Button';
import { Callout } from '../../shared/ui/Callout';
import { UnknownPlaceholders } from '../../shared/forms/UnknownPlaceholders';
import { showRefusalOnField } from '../../shared/forms/refused_field';

export interface MessageTemplate {
  id: string;
  purpose: 'reminder' | 'custom';
  name: string | null;
  bodyAr: string | null;
  bodyEn: string | null;
  isDefault: boolean;
}

// The message templates as the templates screen lists them; the card refreshes
// them after a save.
export const TEMPLATES_KEY = ['templates'] as const;

export function templatesQuery() {
  return queryOptions({ queryKey: TEMPLATES_KEY, queryFn: () => commands.templatesList<MessageTemplate[]>() });
}

// The built-in reminder text, Arabic and English; it comes with the program.
export function builtinReminderQuery() {
  return queryOptions({
    queryKey: [...TEMPLATES_KEY, 'builtin'],
    queryFn: () => commands.templateBuiltinReminder<[string, string]>(),
    staleTime: Infinity,
  });
}

type Body = 'bodyAr' | 'bodyEn';

function textOrNull(value: string): string | null {
  const trimmed = value.trim();
  return trimmed === '' ? null : trimmed;
}

// `text` with `inserted` in place of the selection [start, end), or at the end without one.
export function insertAt(
  text: string,
  inserted: string,
  start: number | null,
  end: number | null,
): { text: string; caret: number } {
  const from = start ?? text.length;
  const to = end ?? from;
  return { text: text.slice(0, from) + inserted + text.slice(to), caret: from + inserted.length };
}

export function ReminderTemplateCard({
  current,
  builtin,
}: {
  current: MessageTemplate | null;
  builtin: [string, string];
}) {
  const { t } = useTranslation();
  const errorText = useErrorText();
  const notify = useToast();
  const client = useQueryClient();
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const target = useRef<Body>('bodyAr');
  const areas = useRef<Record<Body, HTMLTextAreaElement | null>>({ bodyAr: null, bodyEn: null });
  const form = useSchemaForm(messageTemplateSchema, {
    name: current?.name ?? '',
    bodyAr: current?.bodyAr ?? builtin[0],
    bodyEn: current?.bodyEn ?? builtin[1],
    isDefault: true,
  });

  const insert = (placeholder: string) => {
    const body = target.current;
    const area = areas.current[body];
    const value = String(form.getValues(body) ?? '');
    // A field never focused has no caret of its own: the text goes at the end.
    const next = insertAt(
      value,
      `{${placeholder}}`,
      area ? area.selectionStart : null,
      area ? area.selectionEnd : null,
    );
    form.setValue(body, next.text, { shouldDirty: true });
    requestAnimationFrame(() => {
      const field = areas.current[body];
      if (!field) return;
      field.focus();
      field.setSelectionRange(next.caret, next.caret);
    });
  };

  const restore = () => {
    form.setValue('bodyAr', builtin[0], { shouldDirty: true });
    form.setValue('bodyEn', builtin[1], { shouldDirty: true });
  };

  const save = async (values: { name: string; bodyAr: string; bodyEn: string }) => {
    setBusy(true);
    setFailure(null);
    try {
      await commands.templateSave(current?.id ?? null, {
        purpose: 'reminder',
        name: textOrNull(values.name),
        bodyAr: textOrNull(values.bodyAr),
        bodyEn: textOrNull(values.bodyEn),
        isDefault: true,
      });
      await client.invalidateQueries({ queryKey: TEMPLATES_KEY });
      notify(t('common.saved'));
    } catch (error) {
      if (!showRefusalOnField(form, error)) setFailure(errorText(error));
    } finally {
      setBusy(false);
    }
  };

  const bodyField = (body: Body, label: string, dir: 'rtl' | 'ltr') => {
    const { ref, ...registered } = form.register(body);
    return (
      <FieldFrame name={body} label={label}>
        {(control) => (
          <textarea
            autoComplete="off"
            {...control}
            {...registered}
            ref={(element) => {
              ref(element);
              areas.current[body] = element;
            }}
            onFocus={() => {
              target.current = body;
            }}
            dir={dir}
            rows={6}
            className={INPUT_CLASS}
          />
        )}
      </FieldFrame>
    );
  };

  return (
    <section
      data-card="reminder"
      aria-labelledby="reminder-title"
      className="rounded-xl border border-slate-200 bg-white p-5"
    >
      <h2 id="reminder-title" className="text-lg font-semibold text-slate-900">
        {t('templates.reminder')}
      </h2>
      <p className="mt-1 text-sm text-slate-600">{t('templates.reminderHint')}</p>
      <SchemaForm form={form} onValid={save} className="mt-4 flex flex-col gap-4">
        <div role="group" aria-label={t('templates.placeholders')} className="flex flex-wrap items-center gap-2">
          <span className="text-sm text-slate-600">{t('templates.insert')}</span>
          {REMINDER_PLACEHOLDERS.map((placeholder) => (
            <Button
              key={placeholder}
              variant="secondary"
              title={`{${placeholder}}`}
              // Keeps the caret and selection of the body while the button is pressed.
              onMouseDown={(event) => event.preventDefault()}
              onClick={() => insert(placeholder)}
            >
              {t(`templates.ph.${placeholder}`)}
            </Button>
          ))}
        </div>
        <div className="grid gap-4 lg:grid-cols-2">
          {bodyField('bodyAr', t('templates.arabic'), 'rtl')}
          {bodyField('bodyEn', t('templates.english'), 'ltr')}
        </div>
        <UnknownPlaceholders texts={[form.watch('bodyAr'), form.watch('bodyEn')]} known={REMINDER_PLACEHOLDERS} />
        {failure && <Callout tone="danger">{failure}</Callout>}
        <div className="flex flex-wrap gap-2">
          <Button type="submit" disabled={busy} busy={busy}>
            {t('common.save')}
          </Button>
          <Button variant="secondary" onClick={restore}>
            {t('templates.reset')}
          </Button>
        </div>
      </SchemaForm>
    </section>
  );
}
