// Choosing a patient file for a booking: a search box with results under it,
// or, once chosen, a card with a button to choose another.
import { keepPreviousData, useQuery } from '@tanstack/react-query';
import { X } from 'lucide-react';
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { commands } from '../../app/client/command_client';
import { useBilingualText } from '../../app/i18n/hooks';
import { useFormat } from '../../shared/format/useFormat';
import { INPUT_CLASS, type ControlProps } from '../../shared/forms/FieldFrame';
import { Ltr } from '../../shared/ui/Ltr';
import type { PatientRef } from './shared';

const SEARCH_DELAY_MS = 150;

export function PatientPicker({ value, onChange, control }: { value: PatientRef | null; onChange: (patient: PatientRef | null) => void; control?: ControlProps }) {
  const { t } = useTranslation();
  const bilingual = useBilingualText();
  const format = useFormat();
  const [typed, setTyped] = useState('');
  const [query, setQuery] = useState('');
  useEffect(() => {
    const timer = setTimeout(() => setQuery(typed.trim()), SEARCH_DELAY_MS);
    return () => clearTimeout(timer);
  }, [typed]);
  const found = useQuery({
    queryKey: ['patient-picker', query],
    queryFn: () => commands.patientsSearch<{ items: PatientRef[] }>(query, 8),
    enabled: !value && query !== '',
    placeholderData: keepPreviousData,
  });

  if (value) {
    return (
      <div data-picked={value.id} className="flex items-center justify-between gap-2 rounded-md border border-slate-300 bg-slate-50 p-2">
        <div className="min-w-0">
          <div className="font-medium text-slate-900">{bilingual(value.nameAr, value.nameEn)}</div>
          <div className="flex flex-wrap gap-x-3 text-sm text-slate-600">
            <span>{t('appt.file', { n: format.plain(value.fileNumber) })}</span>
            {value.phone && <Ltr>{value.phone}</Ltr>}
          </div>
        </div>
        <button type="button" title={t('appt.changePatient')} aria-label={t('appt.changePatient')} className="rounded p-1 text-slate-500 hover:bg-slate-200" onClick={() => onChange(null)}>
          <X className="size-4" aria-hidden="true" />
        </button>
      </div>
    );
  }
  const items = query === '' ? [] : (found.data?.items ?? []);
  return (
    <div className="relative">
      <input
        {...control}
        aria-label={control ? undefined : t('appt.patient')}
        type="search"
        placeholder={t('appt.searchPlaceholder')}
        className={INPUT_CLASS}
        value={typed}
        onChange={(event) => setTyped(event.target.value)}
      />
      {query !== '' && found.data && (
        <ul className="mt-1 max-h-56 overflow-y-auto rounded-md border border-slate-200 bg-white shadow">
          {items.length === 0 ? (
            <li className="p-2 text-sm text-slate-600">{t('appt.noMatch', { q: query })}</li>
          ) : (
            items.map((patient) => (
              <li key={patient.id}>
                <button type="button" data-patient={patient.id} className="flex w-full flex-wrap gap-x-3 p-2 text-start hover:bg-sky-50" onClick={() => onChange(patient)}>
                  <span className="font-medium">{bilingual(patient.nameAr, patient.nameEn)}</span>
                  <span className="text-sm text-slate-600">{format.plain(patient.fileNumber)}</span>
                  {patient.phone && <Ltr className="text-sm text-slate-600">{patient.phone}</Ltr>}
                </button>
              </li>
            ))
          )}
        </ul>
      )}
    </div>
  );
}
