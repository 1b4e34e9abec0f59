// The visit page (route /visits/$id): the patient and the visit in the header
// with its status actions, then the details card and the clinical panels of
// the visit in a fixed order.
import { Link, useNavigate, useParams, useSearch } from '@tanstack/react-router';
import { ArrowLeft, ArrowRight, Trash2 } from 'lucide-react';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { commands } from '../lib/client/command_client';
import { useRefreshVisits } from '../lib/cache/refresh_groups';
import { useBilingualText, useErrorText, useLanguage } from '../lib/i18n/hooks';
import { useToast } from '../lib/toast/ToastProvider';
import { useFormat } from '../shared/format/useFormat';
import { Badge } from '../shared/ui/Badge';
import { Button } from '../shared/ui/Button';
import { Callout } from '../shared/ui/Callout';
import { ConfirmDeleteDialog } from '../shared/ui/ConfirmDialog';
import { useRefocusAfterBusy } from '../shared/ui/focus_after';
import { Spinner } from '../shared/ui/Spinner';
import { VisitAlertsBanner } from '../features/alerts';
import { ImagesPanel } from '../features/images';
import { NotesPanel } from '../features/notes';
import type { Visit } from '../shared/visits/visit_record';
import {
  isEmptyVisit,
  useActiveDoctors,
  useVisit,
  VisitChartSection,
  VisitDetailsCard,
  VisitProceduresPlace,
} from '../features/visits';
import { useScreenTitle } from '../lib/routing/screen_title';

function VisitHeader({ visit }: { visit: Visit }) {
  const { t } = useTranslation();
  const format = useFormat();
  const bilingual = useBilingualText();
  const navigate = useNavigate();
  const notify = useToast();
  const errorText = useErrorText();
  const refreshVisits = useRefreshVisits();
  const doctors = useActiveDoctors();
  const trashed = visit.patientTrashed === true;
  // The window's title is kept by the browser in its own files and shown by
  // the desktop's task list: it names the screen and the visit's date only.
  useScreenTitle(
    [t('visits.title'), visit.visitDate ? format.date(visit.visitDate) : null].filter(Boolean).join(' — '),
  );
  const [busy, setBusy] = useState(false);
  const [removing, setRemoving] = useState(false);
  const doctor = doctors.data?.find((entry) => entry.id === visit.doctorId);
  // The status button is disabled while it runs, which drops its focus.
  useRefocusAfterBusy(busy, () =>
    document.querySelector<HTMLElement>('[data-screen="visit"] button[data-visit-status]'),
  );

  const setStatus = async (status: Visit['status']) => {
    setBusy(true);
    try {
      await commands.visitSetStatus(visit.id, status);
      await refreshVisits();
      notify(t(status === 'closed' ? 'visits.closed' : 'visits.reopened'), 'success');
    } catch (error) {
      notify(errorText(error), 'error');
    } finally {
      setBusy(false);
    }
  };

  const remove = async () => {
    try {
      await commands.visitDelete(visit.id);
    } catch (error) {
      notify(errorText(error), 'error');
      return;
    }
    await refreshVisits();
    notify(t('common.movedToTrash'), 'success');
    void navigate({ to: '/patients/$id', params: { id: visit.patient.id }, search: { tab: 'visits' } });
  };

  return (
    <header className="flex flex-wrap items-start gap-4">
      <div className="rounded-lg border border-slate-200 bg-white px-3 py-2 text-center">
        <div className="text-xs text-slate-500">{t('patients.fileNo')}</div>
        <div className="text-2xl font-semibold tabular-nums text-[#1f5f8b]">
          {format.plain(visit.patient.fileNumber)}
        </div>
      </div>
      <div className="min-w-0 flex-1">
        <h1 className="text-2xl font-semibold text-slate-900">
          <Link to="/patients/$id" params={{ id: visit.patient.id }} className="hover:underline">
            {bilingual(visit.patient.nameAr, visit.patient.nameEn)}
          </Link>
        </h1>
        <div className="mt-1 flex flex-wrap items-center gap-2 text-sm text-slate-700">
          <span>{visit.visitDate ? format.date(visit.visitDate) : '—'}</span>
          <span>·</span>
          <span>{doctor ? bilingual(doctor.nameAr, doctor.nameEn) : t('visits.noDoctor')}</span>
          <Badge tone={visit.status === 'open' ? 'primary' : 'neutral'}>{t(`visits.status.${visit.status}`)}</Badge>
          <Badge tone="neutral">{t(visit.appointmentId ? 'visits.fromAppointment' : 'visits.manual')}</Badge>
        </div>
        <div className="mt-2">
          <VisitAlertsBanner patientId={visit.patient.id} />
        </div>
      </div>
      {!trashed && (
        <div className="flex flex-wrap items-center gap-2">
          {visit.status === 'open' ? (
            <Button data-visit-status busy={busy} disabled={busy} onClick={() => void setStatus('closed')}>
              {t('visits.close')}
            </Button>
          ) : (
            <Button
              variant="secondary"
              data-visit-status
              busy={busy}
              disabled={busy}
              onClick={() => void setStatus('open')}
            >
              {t('visits.reopen')}
            </Button>
          )}
          {isEmptyVisit(visit) && (
            <Button
              variant="ghost"
              aria-label={t('visits.delete')}
              title={t('visits.delete')}
              icon={<Trash2 className="size-4" aria-hidden="true" />}
              onClick={() => setRemoving(true)}
            />
          )}
        </div>
      )}
      <ConfirmDeleteDialog
        question={removing ? t('visits.deleteConfirm') : null}
        onConfirm={remove}
        onClose={() => setRemoving(false)}
      />
    </header>
  );
}

export function VisitPage() {
  const { t } = useTranslation();
  const language = useLanguage();
  const { id } = useParams({ strict: false }) as { id: string };
  const { from } = useSearch({ strict: false }) as { from?: string };
  const visit = useVisit(id);
  // The tooth chosen on the chart: recording work starts on it.
  const [tooth, setTooth] = useState<number | null>(null);
  const Back = language === 'ar' ? ArrowRight : ArrowLeft;

  if (visit.isPending) {
    return (
      <div data-screen="visit" className="flex justify-center p-8">
        <Spinner className="size-6" />
      </div>
    );
  }
  if (visit.isError || !visit.data) {
    return (
      <div data-screen="visit" className="mx-auto max-w-3xl">
        <Callout tone="danger">{t('errors.not_found')}</Callout>
      </div>
    );
  }
  const record = visit.data;
  // A file in the trash keeps its visits to be read; every change waits for
  // the file to be restored, so the clinical panels are shown disabled.
  const trashed = record.patientTrashed === true;
  return (
    <div data-screen="visit" className="mx-auto flex max-w-5xl flex-col gap-4">
      {from === 'today' ? (
        <Link
          to="/today"
          search={{ stay: true }}
          className="inline-flex items-center gap-1 self-start text-sm text-sky-800 hover:underline"
        >
          <Back className="size-4" aria-hidden="true" />
          {t('visits.backToday')}
        </Link>
      ) : (
        <Link
          to="/patients/$id"
          params={{ id: record.patient.id }}
          search={{ tab: 'visits' }}
          className="inline-flex items-center gap-1 self-start text-sm text-sky-800 hover:underline"
        >
          <Back className="size-4" aria-hidden="true" />
          {t('visits.back')}
        </Link>
      )}
      <VisitHeader visit={record} />
      {trashed && (
        <div data-visit-read-only="">
          <Callout tone="warning">
            <p className="font-medium">{t('visits.trashedNotice')}</p>
            <p>{t('errors.patient_in_trash')}</p>
          </Callout>
        </div>
      )}
      <fieldset disabled={trashed} className="m-0 flex min-w-0 flex-col gap-4 border-0 p-0">
        <VisitDetailsCard visit={record} />
        <VisitChartSection visit={record} selected={tooth} onSelect={setTooth} />
        <VisitProceduresPlace visit={record} tooth={tooth} />
        <NotesPanel patientId={record.patient.id} visitId={record.id} />
      </fieldset>
      <section
        aria-label={t('patients.tabs.images')}
        className="flex flex-col gap-3 rounded-xl border border-slate-200 bg-white p-4"
      >
        <h2 className="font-semibold text-slate-900">{t('patients.tabs.images')}</h2>
        {/* The commands decide for a merged patient; a trashed one's images may only be viewed. */}
        <ImagesPanel patientId={record.patient.id} visitId={record.id} locked={trashed} />
      </section>
    </div>
  );
}
