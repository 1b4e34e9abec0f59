// The possible-duplicates screen (route /duplicates): every open pair the
// program recorded, with why the two files look alike, a way into their
// merge and a way to mark them as two people. It never looks for pairs itself.
import { queryOptions, useQuery, useQueryClient } from '@tanstack/react-query';
import { Link, useNavigate } from '@tanstack/react-router';
import { GitMerge, X } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { commands } from '../../lib/client/command_client';
import { useBilingualText, useErrorText } from '../../lib/i18n/hooks';
import { useToast } from '../../lib/toast/ToastProvider';
import { ageInYears, todayInZone } from '../../shared/format/calendar';
import { useFormat } from '../../shared/format/useFormat';
import { Badge } from '../../shared/ui/Badge';
import { Button } from '../../shared/ui/Button';
import { Ltr } from '../../shared/ui/Ltr';
import { PageHeader } from '../../shared/ui/PageHeader';
import { Spinner } from '../../shared/ui/Spinner';
import { survivorOfPair } from '../merge';

export interface PairPatient {
  id: string;
  fileNumber: number | null;
  nameAr: string | null;
  nameEn: string | null;
  dateOfBirth: string | null;
  nationalId: string | null;
  phone: string | null;
}

export type DuplicateReason =
  | { kind: 'nationalId' }
  | { kind: 'phone'; national: string }
  | { kind: 'name'; similarity: number }
  | { kind: 'birthDate' };

export interface DuplicatePair {
  id: string;
  a: PairPatient;
  b: PairPatient;
  score: number;
  reasons: DuplicateReason[];
}

export const DUPLICATES_KEY = ['duplicates'];

function duplicatesQuery() {
  return queryOptions({ queryKey: DUPLICATES_KEY, queryFn: () => commands.duplicatesList<DuplicatePair[]>() });
}

function ReasonBadge({ reason }: { reason: DuplicateReason }) {
  const { t } = useTranslation();
  if (reason.kind === 'phone') return <Badge tone="primary">{t('duplicates.reasons.phone', { number: reason.national })}</Badge>;
  if (reason.kind === 'name') return <Badge tone="primary">{t('duplicates.reasons.name', { similarity: reason.similarity })}</Badge>;
  if (reason.kind === 'birthDate') return <Badge tone="primary">{t('duplicates.reasons.birthDate')}</Badge>;
  return <Badge tone="primary">{t('duplicates.reasons.nationalId')}</Badge>;
}

function PatientBox({ patient, today }: { patient: PairPatient; today: string }) {
  const { t } = useTranslation();
  const bilingual = useBilingualText();
  const format = useFormat();
  const age = patient.dateOfBirth ? ageInYears(patient.dateOfBirth, today) : null;
  return (
    <Link
      to="/patients/$id"
      params={{ id: patient.id }}
      data-patient={patient.id}
      className="block min-w-0 rounded-lg border border-slate-200 p-3 hover:border-sky-400"
    >
      <div className="font-medium text-slate-900">
        <span className="text-[#1f5f8b] tabular-nums">{format.plain(patient.fileNumber)}</span>{' '}
        {bilingual(patient.nameAr, patient.nameEn)}
      </div>
      <div className="flex min-h-5 flex-wrap gap-x-3 text-sm text-slate-500">
        {patient.phone && <Ltr>{patient.phone}</Ltr>}
        {patient.nationalId && <Ltr>{patient.nationalId}</Ltr>}
        {age !== null && <span>{t('patients.ageYears', { count: age })}</span>}
      </div>
    </Link>
  );
}

function PairCard({ pair, today }: { pair: DuplicatePair; today: string }) {
  const { t } = useTranslation();
  const errorText = useErrorText();
  const notify = useToast();
  const navigate = useNavigate();
  const queries = useQueryClient();
  const [first, second] = survivorOfPair(pair.a, pair.b);

  const dismiss = async () => {
    try {
      await commands.duplicatesDismiss(pair.id);
      await queries.invalidateQueries({ queryKey: DUPLICATES_KEY });
      notify(t('duplicates.dismissed'));
    } catch (failure) {
      notify(errorText(failure), 'error');
    }
  };

  return (
    <li data-pair={pair.id} className="flex flex-col gap-3 rounded-xl border border-slate-200 bg-white p-4">
      {pair.reasons.length > 0 && (
        <div className="flex flex-wrap gap-2">
          {pair.reasons.map((reason, index) => (
            <ReasonBadge key={index} reason={reason} />
          ))}
        </div>
      )}
      <div className="grid gap-3 sm:grid-cols-2">
        <PatientBox patient={first} today={today} />
        <PatientBox patient={second} today={today} />
      </div>
      <div className="flex flex-wrap gap-2">
        <Button
          icon={<GitMerge className="size-4" aria-hidden="true" />}
          onClick={() => void navigate({ to: '/merge', search: { survivor: first.id, merged: second.id } })}
        >
          {t('duplicates.review')}
        </Button>
        <Button variant="secondary" icon={<X className="size-4" aria-hidden="true" />} onClick={() => void dismiss()}>
          {t('duplicates.dismiss')}
        </Button>
      </div>
    </li>
  );
}

export function DuplicatesScreen() {
  const { t } = useTranslation();
  const format = useFormat();
  const list = useQuery(duplicatesQuery());
  const today = todayInZone(format.prefs.timeZone);
  const pairs = list.data ?? [];
  return (
    <div data-screen="duplicates" className="mx-auto flex max-w-4xl flex-col gap-5">
      <PageHeader title={t('duplicates.title')} description={t('duplicates.intro')} />
      {list.isPending ? (
        <div className="flex justify-center p-8">
          <Spinner className="size-6" />
        </div>
      ) : pairs.length > 0 ? (
        <ul className="flex flex-col gap-4">
          {pairs.map((pair) => (
            <PairCard key={pair.id} pair={pair} today={today} />
          ))}
        </ul>
      ) : (
        <p className="rounded-xl border border-slate-200 bg-white p-6 text-center text-slate-600">{t('duplicates.empty')}</p>
      )}
    </div>
  );
}
