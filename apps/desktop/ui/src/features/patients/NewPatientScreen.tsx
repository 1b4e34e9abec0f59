// A new patient file (route /patients/new), on the device that issues file
// numbers only: the form, a hint of files with similar names while typing,
// and a warning with the strong look-alikes before anything is created.
import { queryOptions, useQuery, useQueryClient } from '@tanstack/react-query';
import { Link, useNavigate, useSearch } from '@tanstack/react-router';
import { useEffect, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { BOOTSTRAP_KEY, useBootstrap } from '../../lib/session/bootstrap';
import { NewFilesNotice } from './NewFilesNotice';
import { commands } from '../../lib/client/command_client';
import { useBilingualText, useErrorText, useLanguage } from '../../lib/i18n/hooks';
import { validateNewPatientSearch } from '../../lib/routing/search_params';
import { useToast } from '../../lib/toast/ToastProvider';
import { useFormat } from '../../shared/format/useFormat';
import {
  EMPTY_PATIENT_FORM,
  patientInputOf,
  type PatientForm as PatientFormValues,
} from '../../shared/forms/schemas/patients';
import { Badge } from '../../shared/ui/Badge';
import { Button } from '../../shared/ui/Button';
import { Ltr } from '../../shared/ui/Ltr';
import { ModalDialog } from '../../shared/ui/ModalDialog';
import { PageHeader } from '../../shared/ui/PageHeader';
import { DUPLICATES_KEY, type DuplicateReason } from '../duplicates';
import { PATIENTS_SEARCH_KEY, type PatientBrief } from '../../shared/patients/patient_record';
import { ageAndGender } from './patient';
import { PatientForm, useClinicToday } from './PatientForm';
import { appointmentQuery } from '../appointments';
import type { AppointmentRow } from '../../shared/appointments/appointment_parts';
import { Spinner } from '../../shared/ui/Spinner';

interface DuplicateMatch {
  patient: PatientBrief;
  strength: 'strong' | 'soft';
  score: number;
  reasons: DuplicateReason[];
}

type PatientInput = ReturnType<typeof patientInputOf>;

const ARABIC_LETTER = /[\u0600-\u06ff]/;
const HINT_PAUSE_MS = 400;

function namesOnly(nameAr: string, nameEn: string): PatientInput {
  return { ...patientInputOf({ ...EMPTY_PATIENT_FORM, phones: [] }), nameAr: nameAr || null, nameEn: nameEn || null };
}

// The files whose names look like the ones being typed; the answer stands
// for a while, as the names change slowly.
function similarNamesQuery(nameAr: string, nameEn: string) {
  return queryOptions({
    queryKey: ['similar-names', nameAr, nameEn, null],
    queryFn: () => commands.patientsCheckDuplicates<DuplicateMatch[]>(namesOnly(nameAr, nameEn), null),
    staleTime: 30_000,
  });
}

function SimilarNamesHint({ nameAr, nameEn }: { nameAr: string; nameEn: string }) {
  const { t } = useTranslation();
  const bilingual = useBilingualText();
  const format = useFormat();
  const [names, setNames] = useState({ nameAr: '', nameEn: '' });
  useEffect(() => {
    const timer = setTimeout(() => setNames({ nameAr: nameAr.trim(), nameEn: nameEn.trim() }), HINT_PAUSE_MS);
    return () => clearTimeout(timer);
  }, [nameAr, nameEn]);
  const long = names.nameAr.length >= 3 || names.nameEn.length >= 3;
  const similar = useQuery({ ...similarNamesQuery(names.nameAr, names.nameEn), enabled: long });
  const soft = long ? (similar.data ?? []).filter((m) => m.strength === 'soft') : [];
  if (soft.length === 0) return null;
  return (
    <div role="status" className="rounded-lg border border-amber-300 bg-amber-50 p-3 text-sm">
      <p>{t('duplicates.similarHint')}</p>
      <ul className="mt-1">
        {soft.map((match) => (
          <li key={match.patient.id}>
            <Link
              to="/patients/$id"
              params={{ id: match.patient.id }}
              target="_blank"
              className="text-sky-800 underline"
            >
              {format.plain(match.patient.fileNumber)} {bilingual(match.patient.nameAr, match.patient.nameEn)}
            </Link>
          </li>
        ))}
      </ul>
    </div>
  );
}

function ReasonChip({ reason }: { reason: DuplicateReason }) {
  const { t } = useTranslation();
  const text =
    reason.kind === 'phone'
      ? t('duplicates.reasons.phone', { number: reason.national })
      : reason.kind === 'name'
        ? t('duplicates.reasons.name', { similarity: reason.similarity })
        : t(`duplicates.reasons.${reason.kind}`);
  return <Badge tone="primary">{text}</Badge>;
}

function DuplicateWarningDialog({
  matches,
  busy,
  onBack,
  onCreate,
}: {
  matches: DuplicateMatch[];
  busy: boolean;
  onBack: () => void;
  onCreate: () => void;
}) {
  const { t } = useTranslation();
  const language = useLanguage();
  const bilingual = useBilingualText();
  const format = useFormat();
  const navigate = useNavigate();
  const today = useClinicToday();
  return (
    <ModalDialog
      open
      title={t('duplicates.warnTitle')}
      onClose={onBack}
      busy={busy}
      widthClass="w-[min(40rem,calc(100vw-2rem))]"
      footer={
        <>
          <Button variant="secondary" onClick={onBack} disabled={busy}>
            {t('common.back')}
          </Button>
          <Button variant="danger" onClick={onCreate} busy={busy} disabled={busy}>
            {t('duplicates.saveAnyway')}
          </Button>
        </>
      }
    >
      <p className="text-slate-700">{t('duplicates.warnIntro')}</p>
      <ul className="mt-3 flex flex-col gap-2">
        {matches.map((match) => (
          <li key={match.patient.id} className="rounded-lg border border-slate-200 p-3">
            <div className="font-medium">
              <span className="text-[#1f5f8b]">{format.plain(match.patient.fileNumber)}</span>{' '}
              {bilingual(match.patient.nameAr, match.patient.nameEn)}
            </div>
            <div className="flex gap-3 text-sm text-slate-500">
              {match.patient.phone && <Ltr>{match.patient.phone}</Ltr>}
              <span>{ageAndGender(t, language, { ...match.patient, gender: null }, today)}</span>
            </div>
            <div className="mt-1 flex flex-wrap gap-1">
              {match.reasons.map((reason, index) => (
                <ReasonChip key={index} reason={reason} />
              ))}
            </div>
            <Button
              variant="link"
              onClick={() => void navigate({ to: '/patients/$id', params: { id: match.patient.id } })}
            >
              {t('duplicates.openExisting')}
            </Button>
          </li>
        ))}
      </ul>
    </ModalDialog>
  );
}

interface CreatedFile {
  id: string;
  fileNumber: number | null;
}

// The form as a walk-in's appointment fills it: its name in the field of its
// script and its phone in the first row.
function formOf(walkin: Pick<AppointmentRow, 'walkinName' | 'walkinPhone'> | null): PatientFormValues {
  const name = walkin?.walkinName ?? '';
  return {
    ...EMPTY_PATIENT_FORM,
    nameAr: ARABIC_LETTER.test(name) ? name : '',
    nameEn: ARABIC_LETTER.test(name) ? '' : name,
    phones: [{ number: walkin?.walkinPhone ?? '', label: '' }],
  };
}

// The screen under its heading, whatever it shows: the notice, the wait or the form.
function NewPatientFrame({ children }: { children: ReactNode }) {
  const { t } = useTranslation();
  return (
    <div data-screen="new-patient" className="mx-auto flex max-w-3xl flex-col gap-4">
      <PageHeader title={t('patients.createTitle')} />
      {children}
    </div>
  );
}

// The address names the appointment a new file is made for by its id only:
// the browser keeps every address it shows in its own files, so the
// walk-in's name and phone are read from the appointment here.
export function NewPatientScreen() {
  const { data: bootstrap } = useBootstrap();
  const search = validateNewPatientSearch(useSearch({ strict: false }) as Record<string, unknown>);
  const linkAppointment = search.linkAppointment;
  const linked = useQuery({
    ...appointmentQuery(linkAppointment ?? ''),
    enabled: linkAppointment !== undefined && bootstrap?.isIssuer === true,
  });

  if (!bootstrap?.isIssuer) {
    return (
      <NewPatientFrame>
        <NewFilesNotice />
      </NewPatientFrame>
    );
  }
  if (linkAppointment !== undefined && linked.isPending) {
    return (
      <NewPatientFrame>
        <Spinner className="size-6" />
      </NewPatientFrame>
    );
  }
  // An appointment that cannot be read leaves the form empty; the link is still made.
  return <NewPatientForm linkAppointment={linkAppointment} initial={formOf(linked.data?.appointment ?? null)} />;
}

function NewPatientForm({ linkAppointment, initial }: { linkAppointment?: string; initial: PatientFormValues }) {
  const { t } = useTranslation();
  const errorText = useErrorText();
  const notify = useToast();
  const navigate = useNavigate();
  const queries = useQueryClient();
  const [busy, setBusy] = useState(false);
  const [saveFailure, setFailure] = useState<unknown>(null);
  const [warning, setWarning] = useState<{ input: PatientInput; matches: DuplicateMatch[] } | null>(null);
  const [made, setMade] = useState<CreatedFile | null>(null);

  // Once the file exists, a failed link keeps the form; saving again retries
  // only the link, so no second file is opened.
  const finish = async (created: CreatedFile) => {
    if (linkAppointment) {
      try {
        await commands.appointmentLinkPatient(linkAppointment, created.id);
      } catch (failure) {
        setMade(created);
        throw failure;
      }
      await Promise.all(
        ['calendar', 'queue', 'appointment'].map((prefix) => queries.invalidateQueries({ queryKey: [prefix] })),
      );
      notify(t('appt.linked'));
    }
    notify(t('patients.created', { number: created.fileNumber === null ? '' : String(created.fileNumber) }));
    void navigate({ to: '/patients/$id', params: { id: created.id } });
  };

  const create = async (input: PatientInput) => {
    const created = await commands.patientsCreate<CreatedFile>(input);
    await queries.invalidateQueries({ queryKey: [PATIENTS_SEARCH_KEY] });
    await queries.invalidateQueries({ queryKey: DUPLICATES_KEY });
    await finish(created);
  };

  const save = async (values: PatientFormValues) => {
    setFailure(null);
    setBusy(true);
    if (made) {
      try {
        await finish(made);
      } catch (failure) {
        setFailure(failure);
        setBusy(false);
      }
      return;
    }
    const input = patientInputOf(values);
    try {
      const matches = await commands.patientsCheckDuplicates<DuplicateMatch[]>(input, null);
      const strong = matches.filter((m) => m.strength === 'strong');
      if (strong.length > 0) {
        setWarning({ input, matches: strong });
        setBusy(false);
        return;
      }
      await create(input);
    } catch (failure) {
      setFailure(failure);
      setBusy(false);
    }
  };

  const createAnyway = async () => {
    if (!warning) return;
    setBusy(true);
    try {
      await create(warning.input);
      await queries.invalidateQueries({ queryKey: BOOTSTRAP_KEY });
    } catch (failure) {
      notify(errorText(failure), 'error');
      setFailure(failure);
      setBusy(false);
    }
    setWarning(null);
  };

  return (
    <NewPatientFrame>
      <div className="rounded-xl border border-slate-200 bg-white p-4">
        <PatientForm
          initial={initial}
          submitLabel={t('patients.save')}
          busy={busy}
          failure={saveFailure}
          onSubmit={(values) => void save(values)}
          onCancel={() => void navigate({ to: '/patients' })}
          belowNames={(names) => <SimilarNamesHint {...names} />}
        />
      </div>
      {warning && (
        <DuplicateWarningDialog
          matches={warning.matches}
          busy={busy}
          onBack={() => setWarning(null)}
          onCreate={() => void createAnyway()}
        />
      )}
    </NewPatientFrame>
  );
}
