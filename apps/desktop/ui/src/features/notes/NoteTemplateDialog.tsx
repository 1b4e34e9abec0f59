// The dialog that adds or edits a note template: its name, the placeholder
// buttons, and the Arabic and English texts.
import { useQueryClient } from '@tanstack/react-query';
import { useId, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { commands } from '../../lib/client/command_client';
import { useErrorText } from '../../lib/i18n/hooks';
import { messageText } from '../../lib/i18n/limit_message';
import { refusedField } from '../../shared/forms/refused_field';
import { useToast } from '../../lib/toast/ToastProvider';
import { NOTE_TEMPLATE_PLACEHOLDERS, noteTemplateSchema } from '../../shared/forms/schemas/clinical';
import { Button } from '../../shared/ui/Button';
import { Callout } from '../../shared/ui/Callout';
import { ModalDialog } from '../../shared/ui/ModalDialog';
import { UnknownPlaceholders } from '../../shared/forms/UnknownPlaceholders';
import { NOTE_TEMPLATES_KEY, type NoteTemplate } from './notes';

const FIELD = 'w-full rounded-md border border-slate-300 px-2 py-1.5';

type Values = { title: string; bodyAr: string; bodyEn: string };
type Problems = Partial<Record<keyof Values, string>>;

function problemsOf(values: Values): Problems {
  const checked = noteTemplateSchema.safeParse(values);
  if (checked.success) return {};
  const out: Problems = {};
  for (const issue of checked.error.issues) {
    const field = issue.path[0] as keyof Values | undefined;
    if (field && !out[field]) out[field] = issue.message;
  }
  return out;
}

// `template` null adds a new one.
export function NoteTemplateDialog({ template, onClose }: { template: NoteTemplate | null; onClose: () => void }) {
  const { t } = useTranslation();
  const errorText = useErrorText();
  const notify = useToast();
  const client = useQueryClient();
  const ids = { title: useId(), bodyAr: useId(), bodyEn: useId() };
  const [values, setTypedValues] = useState<Values>({
    title: template?.title ?? '',
    bodyAr: template?.bodyAr ?? '',
    bodyEn: template?.bodyEn ?? '',
  });
  const [submitted, setSubmitted] = useState(false);
  // A refusal of the program that names one of the fields, shown under it until the next change.
  const [refused, setRefused] = useState<Problems>({});
  const setValues: typeof setTypedValues = (next) => {
    setRefused({});
    setTypedValues(next);
  };
  const [failure, setFailure] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  // The body that last had the focus takes the placeholders; English until one had it.
  const target = useRef<'bodyAr' | 'bodyEn'>('bodyEn');
  const focused = useRef(new Set<'bodyAr' | 'bodyEn'>());
  const fields = { bodyAr: useRef<HTMLTextAreaElement>(null), bodyEn: useRef<HTMLTextAreaElement>(null) };
  const problems: Problems = { ...refused, ...(submitted ? problemsOf(values) : {}) };

  const insert = (placeholder: string) => {
    const name = target.current;
    const field = fields[name].current;
    const text = values[name];
    // A field never focused has no cursor of the user's: the placeholder goes at its end.
    const hasCursor = field !== null && focused.current.has(name);
    const start = hasCursor ? field.selectionStart : text.length;
    const end = hasCursor ? field.selectionEnd : text.length;
    const next = text.slice(0, start) + placeholder + text.slice(end);
    setValues((v) => ({ ...v, [name]: next }));
    const caret = start + placeholder.length;
    requestAnimationFrame(() => {
      const el = fields[name].current;
      if (!el) return;
      el.focus();
      el.setSelectionRange(caret, caret);
    });
  };

  const save = async () => {
    setSubmitted(true);
    if (Object.keys(problemsOf(values)).length > 0) return;
    setFailure(null);
    setSaving(true);
    const title = values.title.trim();
    const bodyAr = values.bodyAr.trim();
    const bodyEn = values.bodyEn.trim();
    try {
      await commands.noteTemplateSave(template?.id ?? null, {
        title,
        bodyAr: bodyAr === '' ? null : bodyAr,
        bodyEn: bodyEn === '' ? null : bodyEn,
        // An edit sends the template's own procedure back, since a change without it clears it.
        procedureId: template?.procedureId ?? null,
      });
      await client.invalidateQueries({ queryKey: [...NOTE_TEMPLATES_KEY] });
      onClose();
      notify(t('common.saved'));
    } catch (error) {
      const field = refusedField(error);
      if (field && field.member in values) {
        setRefused({ [field.member]: field.message });
        document.getElementById(ids[field.member as keyof Values])?.focus();
      } else {
        setFailure(errorText(error));
      }
    } finally {
      setSaving(false);
    }
  };

  const body = (name: 'bodyAr' | 'bodyEn', label: string, dir: 'rtl' | 'ltr') => (
    <div className="flex flex-1 flex-col gap-1">
      <label htmlFor={ids[name]} className="text-sm font-medium text-slate-700">
        {label}
      </label>
      <textarea
        autoComplete="off"
        id={ids[name]}
        ref={fields[name]}
        rows={6}
        dir={dir}
        className={FIELD}
        value={values[name]}
        aria-invalid={problems[name] ? true : undefined}
        aria-describedby={problems[name] ? `${ids[name]}-error` : undefined}
        onFocus={() => {
          target.current = name;
          focused.current.add(name);
        }}
        onChange={(e) => setValues((v) => ({ ...v, [name]: e.target.value }))}
      />
      {problems[name] && (
        <p id={`${ids[name]}-error`} className="text-sm text-red-700">
          {messageText(t, problems[name])}
        </p>
      )}
    </div>
  );

  return (
    <ModalDialog
      open
      title={template ? t('noteTemplates.edit') : t('noteTemplates.add')}
      onClose={onClose}
      widthClass="max-w-3xl"
      footer={
        <>
          <Button variant="secondary" onClick={onClose}>
            {t('common.cancel')}
          </Button>
          <Button disabled={saving} busy={saving} onClick={() => void save()}>
            {t('common.save')}
          </Button>
        </>
      }
    >
      <div className="flex flex-col gap-4" data-form="note-template">
        <div className="flex flex-col gap-1">
          <label htmlFor={ids.title} className="text-sm font-medium text-slate-700">
            {t('noteTemplates.titleLabel')}
          </label>
          <input
            autoComplete="off"
            id={ids.title}
            autoFocus
            className={FIELD}
            value={values.title}
            aria-invalid={problems.title ? true : undefined}
            aria-describedby={problems.title ? `${ids.title}-error` : undefined}
            onChange={(e) => setValues((v) => ({ ...v, title: e.target.value }))}
          />
          {problems.title && (
            <p id={`${ids.title}-error`} className="text-sm text-red-700">
              {messageText(t, problems.title)}
            </p>
          )}
        </div>
        <div className="flex flex-wrap items-center gap-2" role="group" aria-label={t('templates.placeholders')}>
          <span className="text-sm text-slate-600">{t('templates.insert')}</span>
          {NOTE_TEMPLATE_PLACEHOLDERS.map((ph) => (
            <Button
              key={ph}
              variant="secondary"
              className="px-2 py-0.5 text-xs"
              title={`{${ph}}`}
              // Keeps the focus, and with it the selection, in the body being written.
              onMouseDown={(e) => e.preventDefault()}
              onClick={() => insert(`{${ph}}`)}
            >
              {t(`noteTemplates.ph.${ph}`)}
            </Button>
          ))}
        </div>
        <div className="flex flex-col gap-3 md:flex-row">
          {body('bodyAr', t('templates.arabic'), 'rtl')}
          {body('bodyEn', t('templates.english'), 'ltr')}
        </div>
        <UnknownPlaceholders texts={[values.bodyAr, values.bodyEn]} known={NOTE_TEMPLATE_PLACEHOLDERS} />
        {failure && <Callout tone="danger">{failure}</Callout>}
      </div>
    </ModalDialog>
  );
}
