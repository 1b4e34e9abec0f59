// The merge screen (route /merge): with only the kept file known it asks for
// the other one; with both it shows them side by side, lets the user choose
// each field's value, tells what will move, and merges after a confirmation.
import { queryOptions, useQuery, useQueryClient } from '@tanstack/react-query';
import { useNavigate, useSearch } from '@tanstack/react-router';
import { ArrowLeftRight, GitMerge } from 'lucide-react';
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { commands } from '../../lib/client/command_client';
import { useErrorText, useLanguage } from '../../lib/i18n/hooks';
import { validateMergeSearch } from '../../lib/routing/search_params';
import { useToast } from '../../lib/toast/ToastProvider';
import { useFormat } from '../../shared/format/useFormat';
import { Button } from '../../shared/ui/Button';
import { Callout } from '../../shared/ui/Callout';
import { ConfirmDialog } from '../../shared/ui/ConfirmDialog';
import { Ltr } from '../../shared/ui/Ltr';
import { PageHeader } from '../../shared/ui/PageHeader';
import { Spinner } from '../../shared/ui/Spinner';
import {
  defaultChoices,
  displayName,
  MERGE_FIELD_LABELS,
  MERGE_FIELDS,
  phonesLine,
  type MergeChoices,
  type MergeField,
  type MergePatient,
  type MergePreview,
  type MergeSide,
} from './merge_rows';
import { MergePicker } from './MergePicker';

export function MergeScreen() {
  const { t } = useTranslation();
  const { survivor, merged } = validateMergeSearch(useSearch({ strict: false }) as Record<string, unknown>);
  if (!survivor) {
    return (
      <div data-screen="merge" className="mx-auto max-w-3xl">
        <Callout tone="danger">{t('errors.not_found')}</Callout>
      </div>
    );
  }
  if (!merged) return <MergePicker survivorId={survivor} />;
  return <MergeTable survivorId={survivor} mergedId={merged} />;
}

// A pair that cannot be previewed is not asked again: the screen says so.
function mergePreviewQuery(survivorId: string, mergedId: string) {
  return queryOptions({
    queryKey: ['merge-preview', survivorId, mergedId],
    queryFn: () => commands.mergePreview<MergePreview>(survivorId, mergedId),
    retry: false,
  });
}

function MergeTable({ survivorId, mergedId }: { survivorId: string; mergedId: string }) {
  const { t } = useTranslation();
  const language = useLanguage();
  const format = useFormat();
  const errorText = useErrorText();
  const notify = useToast();
  const navigate = useNavigate();
  const queries = useQueryClient();
  const preview = useQuery(mergePreviewQuery(survivorId, mergedId));
  const [choices, setChoices] = useState<MergeChoices | null>(null);
  const [asking, setAsking] = useState(false);
  const [busy, setBusy] = useState(false);

  // New content (first load, a swap, a reload after a change) starts again from the defaults.
  useEffect(() => {
    setChoices(preview.data ? defaultChoices(preview.data) : null);
  }, [preview.data]);

  if (preview.isError) {
    return (
      <div data-screen="merge" className="mx-auto max-w-4xl">
        <Callout tone="danger">{errorText(preview.error)}</Callout>
      </div>
    );
  }
  if (!preview.data || !choices) {
    return (
      <div data-screen="merge" className="flex justify-center p-8">
        <Spinner className="size-6" />
      </div>
    );
  }
  const { survivor, merged, moves } = preview.data;

  const shown = (patient: MergePatient, field: MergeField): string | null => {
    const value = patient[field];
    if (value === null || value === undefined || value === '') return null;
    if (field === 'gender') return t(value === 'm' ? 'patients.male' : 'patients.female');
    if (field === 'dateOfBirth') return format.date(String(value));
    if (field === 'categoryId') {
      return displayName(language, { nameAr: patient.categoryNameAr, nameEn: patient.categoryNameEn }) || null;
    }
    return String(value);
  };

  const merge = async () => {
    setAsking(false);
    setBusy(true);
    try {
      await commands.mergePatients(survivor.id, merged.id, choices);
      await queries.invalidateQueries();
      notify(t('merge.done'));
      void navigate({ to: '/patients/$id', params: { id: survivor.id } });
    } catch (failure) {
      notify(errorText(failure), 'error');
      setBusy(false);
    }
  };

  const cell = (field: MergeField, side: MergeSide, patient: MergePatient) => {
    const value = shown(patient, field);
    const chosen = choices[field] === side;
    return (
      <td
        className={`border-t border-slate-200 p-2 align-top ${chosen ? 'bg-sky-50' : ''}`}
        data-chosen={chosen || undefined}
      >
        <label className="flex cursor-pointer items-start gap-2">
          <input
            type="radio"
            name={`merge-${field}`}
            checked={chosen}
            onChange={() => setChoices({ ...choices, [field]: side })}
            className="mt-1"
          />
          {value === null ? (
            <span className="text-slate-600">{t('merge.emptyValue')}</span>
          ) : field === 'nationalId' ? (
            <Ltr>{value}</Ltr>
          ) : (
            <span className="break-words">{value}</span>
          )}
        </label>
      </td>
    );
  };

  const heading = (label: string, patient: MergePatient) => (
    <th scope="col" className="p-2 text-start align-bottom font-medium">
      {label} <strong>{format.plain(patient.fileNumber)}</strong>
      <div className="font-normal text-slate-600">{displayName(language, patient)}</div>
    </th>
  );

  return (
    <div data-screen="merge" className="mx-auto flex max-w-4xl flex-col gap-5">
      <PageHeader
        title={t('merge.title')}
        description={t('merge.intro')}
        actions={
          <Button
            variant="secondary"
            icon={<ArrowLeftRight className="size-4" aria-hidden="true" />}
            onClick={() => void navigate({ to: '/merge', search: { survivor: merged.id, merged: survivor.id } })}
          >
            {t('merge.swap')}
          </Button>
        }
      />
      <div className="overflow-x-auto rounded-lg border border-slate-200 bg-white">
        <table className="w-full table-fixed text-sm">
          <thead>
            <tr>
              <th scope="col" className="w-1/5 p-2 text-start font-medium">
                {t('merge.field')}
              </th>
              {heading(t('merge.keep'), survivor)}
              {heading(t('merge.mergedAway'), merged)}
            </tr>
          </thead>
          <tbody>
            {MERGE_FIELDS.map((field) => (
              <tr key={field} data-field={field}>
                <th
                  scope="row"
                  className="border-t border-slate-200 p-2 text-start align-top font-normal text-slate-700"
                >
                  {t(MERGE_FIELD_LABELS[field])}
                </th>
                {cell(field, 'survivor', survivor)}
                {cell(field, 'merged', merged)}
              </tr>
            ))}
            <tr data-field="phones">
              <th scope="row" className="border-t border-slate-200 p-2 text-start font-normal text-slate-700">
                {t('patients.phones')}
              </th>
              <td colSpan={2} className="border-t border-slate-200 p-2">
                <Ltr>{phonesLine(preview.data)}</Ltr>
              </td>
            </tr>
          </tbody>
        </table>
      </div>
      <Callout tone="info">
        {t('merge.willMove', {
          phones: format.number(moves.phones),
          answers: format.number(moves.answers),
          alerts: format.number(moves.alerts),
          attachments: format.number(moves.attachments),
          appointments: format.number(moves.appointments),
          clinical: format.number(moves.clinical),
        })}
      </Callout>
      {/* Busy, not disabled: the confirmation gives the focus back to this
          button, which keeps it while the merge runs and after a refusal. */}
      <div>
        <Button
          variant="danger"
          large
          busy={busy}
          icon={busy ? undefined : <GitMerge className="size-5" aria-hidden="true" />}
          onClick={() => setAsking(true)}
        >
          {t('merge.confirm')}
        </Button>
      </div>
      <ConfirmDialog
        open={asking}
        danger
        message={t('merge.confirmText', {
          merged: format.plain(merged.fileNumber),
          survivor: format.plain(survivor.fileNumber),
        })}
        confirmLabel={t('merge.confirm')}
        onConfirm={() => void merge()}
        onCancel={() => setAsking(false)}
      />
    </div>
  );
}
