// The patients list (route /patients): one search over names, phones,
// national IDs and file numbers, recent files when the field is empty.
import { keepPreviousData, useQuery } from '@tanstack/react-query';
import { Link, useNavigate } from '@tanstack/react-router';
import { Search } from 'lucide-react';
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useBootstrap } from '../../lib/session/bootstrap';
import { useBilingualText, useLanguage } from '../../lib/i18n/hooks';
import { todayInZone } from '../../shared/format/calendar';
import { useFormat } from '../../shared/format/useFormat';
import { Button } from '../../shared/ui/Button';
import { NewFilesNotice } from './NewFilesNotice';
import { WalkinsWithoutFileCard } from './WalkinsWithoutFileCard';
import { Ltr } from '../../shared/ui/Ltr';
import { PageHeader } from '../../shared/ui/PageHeader';
import { Spinner } from '../../shared/ui/Spinner';
import { patientsSearchQuery } from '../../shared/patients/queries';
import { ageAndGender, otherName } from './patient';

const SEARCH_PAUSE_MS = 120;
const LIST_LIMIT = 50;

// The screen's first query, the recent files: fetched ahead once signed in.
export const firstPatientsQuery = () => patientsSearchQuery('', LIST_LIMIT);

export function PatientsScreen() {
  const { t } = useTranslation();
  const language = useLanguage();
  const bilingual = useBilingualText();
  const format = useFormat();
  const navigate = useNavigate();
  const { data: bootstrap } = useBootstrap();
  const [typed, setTyped] = useState('');
  const [text, setText] = useState('');
  useEffect(() => {
    const timer = setTimeout(() => setText(typed.trim()), SEARCH_PAUSE_MS);
    return () => clearTimeout(timer);
  }, [typed]);
  const found = useQuery({
    ...patientsSearchQuery(text, LIST_LIMIT),
    placeholderData: keepPreviousData,
  });
  const rows = found.isError ? [] : (found.data?.items ?? []);
  const today = todayInZone(format.prefs.timeZone);
  const open = (id: string) => void navigate({ to: '/patients/$id', params: { id } });

  return (
    <div data-screen="patients" className="mx-auto flex max-w-5xl flex-col gap-4">
      <PageHeader
        title={t('patients.title')}
        actions={
          bootstrap?.isIssuer ? (
            <Button onClick={() => void navigate({ to: '/patients/new' })}>{t('patients.new')}</Button>
          ) : undefined
        }
      />
      {bootstrap && !bootstrap.isIssuer && <NewFilesNotice />}
      <WalkinsWithoutFileCard />
      <div className="relative">
        <Search
          className="pointer-events-none absolute start-3 top-1/2 size-5 -translate-y-1/2 text-slate-400"
          aria-hidden="true"
        />
        <input
          autoComplete="off"
          type="search"
          autoFocus
          value={typed}
          onChange={(event) => setTyped(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === 'Enter' && rows.length > 0) open(rows[0].id);
          }}
          placeholder={t('patients.searchPlaceholder')}
          aria-label={t('patients.searchPlaceholder')}
          className="w-full rounded-lg border border-slate-300 py-3 ps-10 pe-4 text-lg"
        />
      </div>
      <p aria-live="polite" className="min-h-5 text-sm text-slate-600" data-status="">
        {found.isFetching ? (
          <Spinner />
        ) : found.data && !found.isError ? (
          text === '' ? (
            t('patients.recent')
          ) : (
            t('patients.resultsMeta', {
              count: rows.length,
              ms: format.number(Math.max(1, Math.round(found.data.elapsedMs))),
            })
          )
        ) : null}
      </p>
      <div className="overflow-x-auto rounded-xl border border-slate-200 bg-white">
        {rows.length === 0 && !found.isPending ? (
          <p className="p-6 text-center text-slate-600">
            {text ? t('patients.noResults', { q: text }) : t('patients.empty')}
          </p>
        ) : (
          <table className="w-full text-sm">
            <thead className="text-start text-slate-600">
              <tr>
                <th scope="col" className="w-24 p-2 text-start font-medium">
                  {t('patients.fileNo')}
                </th>
                <th scope="col" className="p-2 text-start font-medium">
                  {t('patients.name')}
                </th>
                <th scope="col" className="p-2 text-start font-medium">
                  {t('patients.phone')}
                </th>
                <th scope="col" className="p-2 text-start font-medium">
                  {t('patients.age')}
                </th>
                <th scope="col" className="p-2 text-start font-medium">
                  {t('patients.nationalId')}
                </th>
              </tr>
            </thead>
            <tbody>
              {rows.map((row) => {
                const second = otherName(language, row);
                return (
                  <tr key={row.id} data-patient={row.id} className="border-t border-slate-100">
                    <td className="p-2 tabular-nums">
                      <Link to="/patients/$id" params={{ id: row.id }} className="text-[#1f5f8b] hover:underline">
                        {format.plain(row.fileNumber)}
                      </Link>
                    </td>
                    <td className="p-2">
                      <Link
                        to="/patients/$id"
                        params={{ id: row.id }}
                        className="font-medium text-slate-900 hover:underline"
                      >
                        {bilingual(row.nameAr, row.nameEn)}
                      </Link>
                      {row.nameAr && row.nameEn && second && <div className="text-xs text-slate-500">{second}</div>}
                      {row.mergedFromFileNumber !== null && (
                        <div className="text-xs text-amber-700">
                          {t('patients.mergedNote', {
                            from: format.plain(row.mergedFromFileNumber),
                            to: format.plain(row.fileNumber),
                          })}
                        </div>
                      )}
                    </td>
                    <td className="p-2">{row.phone && <Ltr>{row.phone}</Ltr>}</td>
                    <td className="p-2 text-slate-500">{ageAndGender(t, language, row, today)}</td>
                    <td className="p-2 text-xs text-slate-500">{row.nationalId && <Ltr>{row.nationalId}</Ltr>}</td>
                  </tr>
                );
              })}
            </tbody>
          </table>
        )}
      </div>
    </div>
  );
}
