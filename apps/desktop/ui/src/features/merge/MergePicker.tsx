// The first step of a merge from a patient file: finding the other file.
// The search waits for a pause in typing and keeps the last results on
// screen while the next ones load; the kept file is never offered.
import { keepPreviousData, useQuery } from '@tanstack/react-query';
import { useNavigate } from '@tanstack/react-router';
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { patientQuery, patientsSearchQuery } from '../../shared/patients/queries';
import { useLanguage } from '../../lib/i18n/hooks';
import { ageInYears, todayInZone } from '../../shared/format/calendar';
import { useFormat } from '../../shared/format/useFormat';
import { Ltr } from '../../shared/ui/Ltr';
import { PageHeader } from '../../shared/ui/PageHeader';
import { displayName } from './merge_rows';

const SEARCH_PAUSE_MS = 150;

export function MergePicker({ survivorId }: { survivorId: string }) {
  const { t } = useTranslation();
  const language = useLanguage();
  const format = useFormat();
  const navigate = useNavigate();
  const [typed, setTyped] = useState('');
  const [text, setText] = useState('');
  useEffect(() => {
    const timer = setTimeout(() => setText(typed.trim()), SEARCH_PAUSE_MS);
    return () => clearTimeout(timer);
  }, [typed]);

  const kept = useQuery(patientQuery(survivorId));
  const found = useQuery({
    ...patientsSearchQuery(text, 20),
    enabled: text !== '',
    placeholderData: keepPreviousData,
  });
  const today = todayInZone(format.prefs.timeZone);
  const items = text === '' ? [] : (found.data?.items ?? []).filter((p) => p.id !== survivorId);

  return (
    <div data-screen="merge" className="mx-auto flex max-w-4xl flex-col gap-5">
      <PageHeader
        title={t('merge.title')}
        description={t('merge.pickOther', { number: format.plain(kept.data?.fileNumber) })}
      />
      <input
        autoComplete="off"
        type="search"
        autoFocus
        value={typed}
        onChange={(event) => setTyped(event.target.value)}
        placeholder={t('patients.searchPlaceholder')}
        aria-label={t('patients.searchPlaceholder')}
        className="w-full rounded-lg border border-slate-300 px-4 py-3 text-lg"
      />
      <ul className="grid gap-3 sm:grid-cols-2">
        {items.map((patient) => {
          const age = patient.dateOfBirth ? ageInYears(patient.dateOfBirth, today) : null;
          return (
            <li key={patient.id}>
              <button
                type="button"
                onClick={() => void navigate({ to: '/merge', search: { survivor: survivorId, merged: patient.id } })}
                className="w-full rounded-lg border border-slate-200 bg-white p-3 text-start hover:border-sky-400"
              >
                <div className="font-medium text-slate-900">
                  {format.plain(patient.fileNumber)} · {displayName(language, patient)}
                </div>
                <div className="flex flex-wrap gap-x-3 text-sm text-slate-500">
                  {patient.phone && <Ltr>{patient.phone}</Ltr>}
                  {patient.nationalId && <Ltr>{patient.nationalId}</Ltr>}
                  {age !== null && <span>{t('patients.ageYears', { count: age })}</span>}
                </div>
              </button>
            </li>
          );
        })}
      </ul>
    </div>
  );
}
