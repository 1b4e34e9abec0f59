// The form that writes a new note on a visit: a template picker that appends
// the rendered template, a tooth, and the text.
import { useQuery } from '@tanstack/react-query';
import { useId, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { commands } from '../../lib/client/command_client';
import { useErrorText, useLanguage } from '../../lib/i18n/hooks';
import { useToast } from '../../lib/toast/ToastProvider';
import { useRefreshNotes } from '../../lib/cache/refresh_groups';
import { clinicalNoteSchema } from '../../shared/forms/schemas/clinical';
import { Button } from '../../shared/ui/Button';
import { Callout } from '../../shared/ui/Callout';
import type { PerformedProcedure } from '../../shared/plans/types';
import { performedQuery } from '../../shared/plans/queries';
import { useNoteTemplates } from './notes';
import { useToothLabel } from './tooth_label';
import { useChartMetaTable } from '../../shared/chart/queries';

const FIELD = 'w-full rounded-md border border-slate-300 px-2 py-1.5';

function NoteToothSelect({ value, onChange }: { value: string; onChange: (value: string) => void }) {
  const { t } = useTranslation();
  const id = useId();
  const { data } = useChartMetaTable();
  const label = useToothLabel();
  return (
    <div className="flex flex-col gap-1">
      <label htmlFor={id} className="text-sm font-medium text-slate-700">
        {t('notes.tooth')}
      </label>
      <select id={id} className={FIELD} value={value} onChange={(e) => onChange(e.target.value)}>
        <option value="">{t('notes.noTooth')}</option>
        {(data?.teeth ?? []).map((tooth) => (
          <option key={tooth.fdi} value={String(tooth.fdi)}>
            {label(tooth.fdi)}
          </option>
        ))}
      </select>
    </div>
  );
}

function NoteTemplatePicker({ onPick }: { onPick: (templateId: string) => void }) {
  const { t } = useTranslation();
  const id = useId();
  const { data } = useNoteTemplates(30_000);
  if (!data || data.length === 0) return null;
  return (
    <div className="flex flex-col gap-1">
      <label htmlFor={id} className="text-sm font-medium text-slate-700">
        {t('notes.template')}
      </label>
      {/* Always back on the first option, so one template can be inserted twice. */}
      <select id={id} className={FIELD} value="" onChange={(e) => e.target.value && onPick(e.target.value)}>
        <option value="">{t('notes.useTemplate')}</option>
        {data.map((template) => (
          <option key={template.id} value={template.id}>
            {template.title}
          </option>
        ))}
      </select>
    </div>
  );
}

// The visit's work a template is filled from: the latest work in force on
// the chosen tooth, or, without a tooth, the latest work of the visit.
// Its surfaces count only for the tooth they were recorded on.
export function templateContextOf(
  work: readonly PerformedProcedure[],
  tooth: number | null,
): { surfaces: string | null; procedureId: string | null } {
  const inForce = work
    .filter((row) => row.voidsId === null && !row.voided)
    .sort((a, b) => b.performedAt - a.performedAt);
  const chosen = tooth === null ? inForce[0] : inForce.find((row) => row.tooth === tooth);
  if (!chosen) return { surfaces: null, procedureId: null };
  return {
    surfaces: tooth !== null && chosen.tooth === tooth ? chosen.surfaces : null,
    procedureId: chosen.procedureId,
  };
}

// The first message key of the body's rule, or null when it holds.
function bodyProblem(body: string): string | null {
  const checked = clinicalNoteSchema.safeParse({ body, tooth: null, templateId: null });
  return checked.success ? null : (checked.error.issues[0]?.message ?? null);
}

export function NewNoteForm({
  patientId,
  visitId,
  onClose,
}: {
  patientId: string;
  visitId: string;
  onClose: () => void;
}) {
  const { t } = useTranslation();
  const lang = useLanguage();
  const errorText = useErrorText();
  const notify = useToast();
  const refreshNotes = useRefreshNotes();
  const bodyId = useId();
  const [body, setBody] = useState('');
  const [tooth, setTooth] = useState('');
  const [templateId, setTemplateId] = useState<string | null>(null);
  const [submitted, setSubmitted] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const problem = submitted ? bodyProblem(body) : null;
  const work = useQuery(performedQuery(visitId));

  const pick = async (id: string) => {
    try {
      const chosenTooth = tooth === '' ? null : Number(tooth);
      const text = await commands.noteTemplateRender<string>(id, lang, {
        patientId,
        visitId,
        tooth: chosenTooth,
        ...templateContextOf(Array.isArray(work.data) ? work.data : [], chosenTooth),
      });
      setBody((current) => {
        const kept = current.trim();
        return kept === '' ? text : `${kept}\n${text}`;
      });
      setTemplateId(id);
    } catch (error) {
      notify(errorText(error), 'error');
    }
  };

  const save = async () => {
    setSubmitted(true);
    if (bodyProblem(body) !== null) return;
    setFailure(null);
    setSaving(true);
    try {
      await commands.noteCreate(patientId, {
        visitId,
        doctorId: null,
        tooth: tooth === '' ? null : Number(tooth),
        body: body.trim(),
        templateId,
      });
      await refreshNotes();
      notify(t('notes.saved'));
      onClose();
    } catch (error) {
      setFailure(errorText(error));
    } finally {
      setSaving(false);
    }
  };

  return (
    <form
      autoComplete="off"
      data-form="new-note"
      className="flex flex-col gap-3 rounded-md border border-slate-200 p-3"
      onSubmit={(e) => {
        e.preventDefault();
        void save();
      }}
    >
      <div className="flex flex-wrap gap-3">
        <NoteTemplatePicker onPick={(id) => void pick(id)} />
        <NoteToothSelect value={tooth} onChange={setTooth} />
      </div>
      <div className="flex flex-col gap-1">
        <label htmlFor={bodyId} className="text-sm font-medium text-slate-700">
          {t('notes.body')}
        </label>
        <textarea
          autoComplete="off"
          id={bodyId}
          rows={5}
          autoFocus
          dir="auto"
          className={FIELD}
          placeholder={t('notes.placeholder')}
          value={body}
          aria-invalid={problem !== null || undefined}
          onChange={(e) => setBody(e.target.value)}
        />
        {problem && <p className="text-sm text-red-700">{t(problem)}</p>}
      </div>
      {failure && <Callout tone="danger">{failure}</Callout>}
      <div className="flex justify-end gap-2">
        <Button variant="secondary" onClick={onClose}>
          {t('common.cancel')}
        </Button>
        <Button type="submit" disabled={saving} busy={saving}>
          {t('common.save')}
        </Button>
      </div>
    </form>
  );
}
