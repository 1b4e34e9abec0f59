// The patient page (route /patients/$id): the header, the merged and trash
// notices, and the tab strip over one patient's record. Tabs whose screens
// are not built yet stay empty.
import { useQuery } from '@tanstack/react-query';
import { Link, useNavigate, useParams, useSearch } from '@tanstack/react-router';
import { ArrowLeft, ArrowRight } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { patientQuery } from '../shared/patients/queries';
import { useBilingualText, useLanguage } from '../lib/i18n/hooks';
import { PATIENT_TABS, patientTabOf, type PatientTab } from '../lib/routing/search_params';
import { todayInZone } from '../shared/format/calendar';
import { useFormat } from '../shared/format/useFormat';
import { Badge } from '../shared/ui/Badge';
import { Callout } from '../shared/ui/Callout';
import { Ltr } from '../shared/ui/Ltr';
import { TabStrip } from '../shared/ui/TabStrip';
import { Spinner } from '../shared/ui/Spinner';
import { AttachmentsPanel } from '../features/attachments';
import { ImagesPanel } from '../features/images';
import { AlertsTabCount, PatientAlertsButton, AlertsAcknowledgeDialog, AlertsPanel } from '../features/alerts';
import { MedicalHistoryTab } from '../features/medical';
import { PlansTab } from '../features/plans';
import { PatientAppointmentsTab, ageAndGender, otherName, PatientDetails } from '../features/patients';
import { VisitsTab } from '../features/visits';
import { ChartTab } from '../features/chart';
import { BillingTab, PatientBalanceBadge } from '../features/billing';
import type { PatientRecord } from '../shared/patients/patient_record';

function TabContent({ tab, patient, locked }: { tab: PatientTab; patient: PatientRecord; locked: boolean }) {
  if (tab === 'overview') return <PatientDetails patient={patient} locked={locked} />;
  if (tab === 'images') return <ImagesPanel patientId={patient.id} locked={locked} />;
  if (tab === 'attachments') return <AttachmentsPanel patientId={patient.id} locked={locked} />;
  if (tab === 'medical') return <MedicalHistoryTab patientId={patient.id} locked={locked} />;
  if (tab === 'alerts') return <AlertsPanel patientId={patient.id} locked={locked} />;
  if (tab === 'appointments') return <PatientAppointmentsTab patient={patient} locked={locked} />;
  if (tab === 'chart') return <ChartTab patient={patient} locked={locked} />;
  if (tab === 'plans') return <PlansTab patient={patient} locked={locked} />;
  if (tab === 'visits') return <VisitsTab patientId={patient.id} locked={locked} />;
  if (tab === 'billing') return <BillingTab patient={patient} locked={locked} />;
  return null;
}

const patientTabId = (name: PatientTab) => `patient-tab-${name}`;

export function PatientFileScreen() {
  const { t } = useTranslation();
  const language = useLanguage();
  const bilingual = useBilingualText();
  const format = useFormat();
  const { id } = useParams({ strict: false }) as { id: string };
  const { tab: tabParam } = useSearch({ strict: false }) as { tab?: string };
  // The tab is the address's: a tab press, back and forward and a typed
  // ?tab= all move it, and a form with unsaved changes can hold it.
  const tab = patientTabOf(tabParam);
  const navigate = useNavigate();
  const setTab = (name: PatientTab) => void navigate({ to: '/patients/$id', params: { id }, search: { tab: name } });
  const record = useQuery(patientQuery(id));

  if (record.isPending) {
    return (
      <div data-screen="patient" className="flex justify-center p-8">
        <Spinner className="size-6" />
      </div>
    );
  }
  if (record.isError || !record.data) {
    return (
      <div data-screen="patient" className="mx-auto max-w-3xl">
        <Callout tone="danger">{t('errors.not_found')}</Callout>
      </div>
    );
  }
  const patient = record.data;
  const locked = patient.deleted || patient.mergedInto !== null;
  const second = otherName(language, patient);
  const category = bilingual(patient.categoryNameAr, patient.categoryNameEn);
  const Back = language === 'ar' ? ArrowRight : ArrowLeft;
  const survivorNumber = patient.mergedInto?.fileNumber == null ? '' : String(patient.mergedInto.fileNumber);

  return (
    <div data-screen="patient" className="mx-auto flex max-w-5xl flex-col gap-4">
      <Link to="/patients" className="inline-flex items-center gap-1 self-start text-sm text-sky-800 hover:underline">
        <Back className="size-4" aria-hidden="true" />
        {t('patients.back')}
      </Link>
      <header className="flex flex-wrap items-start gap-4">
        <div className="rounded-lg border border-slate-200 bg-white px-4 py-2 text-center">
          <div className="text-xs text-slate-500">{t('patients.fileNo')}</div>
          <div className="text-3xl font-semibold tabular-nums text-[#1f5f8b]">{format.plain(patient.fileNumber)}</div>
        </div>
        <div className="min-w-0 flex-1">
          <h1 className="text-2xl font-semibold text-slate-900">{bilingual(patient.nameAr, patient.nameEn)}</h1>
          {second && <p className="text-slate-500">{second}</p>}
          <p className="mt-1 flex flex-wrap items-center gap-x-3 gap-y-1 text-sm text-slate-600" data-facts="">
            <span>{ageAndGender(t, language, patient, todayInZone(format.prefs.timeZone))}</span>
            {patient.phones[0] && <Ltr>{patient.phones[0].national}</Ltr>}
            {category && <Badge>{category}</Badge>}
            <PatientBalanceBadge patientId={patient.id} />
          </p>
        </div>
        <PatientAlertsButton patientId={patient.id} onSelect={() => setTab('alerts')} />
      </header>
      {patient.mergedInto && (
        <Callout tone="warning">
          <p>{t('patients.merged', { number: survivorNumber })}</p>
          <Link
            to="/patients/$id"
            params={{ id: patient.mergedInto.id }}
            className="mt-1 inline-block text-sky-800 underline"
          >
            {t('patients.openSurvivor', { number: survivorNumber })}
          </Link>
        </Callout>
      )}
      {patient.deleted && <Callout tone="warning">{t('patients.deleted')}</Callout>}
      <TabStrip
        tabs={PATIENT_TABS}
        selected={tab}
        onSelect={setTab}
        idOf={patientTabId}
        controls="patient-tab-panel"
        label={(name) => (
          <>
            {t(`patients.tabs.${name}`)}
            {name === 'alerts' && <AlertsTabCount patientId={patient.id} />}
          </>
        )}
      />
      <div id="patient-tab-panel" role="tabpanel" aria-labelledby={patientTabId(tab)} data-tab={tab}>
        <TabContent key={`${patient.id}:${tab}`} tab={tab} patient={patient} locked={locked} />
      </div>
      {!locked && (
        <AlertsAcknowledgeDialog
          key={patient.id}
          patientId={patient.id}
          patientName={bilingual(patient.nameAr, patient.nameEn)}
        />
      )}
    </div>
  );
}
