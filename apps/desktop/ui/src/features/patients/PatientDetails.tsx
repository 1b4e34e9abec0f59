// The details tab of a patient file: the record's values and, for a file
// that is neither deleted nor merged, its merge and delete actions.
import { useQueryClient } from '@tanstack/react-query';
import { useNavigate } from '@tanstack/react-router';
import { GitMerge } from 'lucide-react';
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { commands } from '../../lib/client/command_client';
import { useBilingualText, useErrorText } from '../../lib/i18n/hooks';
import { useToast } from '../../lib/toast/ToastProvider';
import { useFormat } from '../../shared/format/useFormat';
import { Button } from '../../shared/ui/Button';
import { ConfirmDialog } from '../../shared/ui/ConfirmDialog';
import { Ltr } from '../../shared/ui/Ltr';
import { patientFormOf, patientInputOf } from '../../shared/forms/schemas/patients';
import { patientKey, PATIENTS_SEARCH_KEY, type PatientRecord } from '../../shared/patients/patient_record';
import { PatientForm } from './PatientForm';
import { TRASH_KEY } from '../trash';
import { usePatientQueuePlace, usePatientUpcoming } from '../../shared/appointments/upcoming';
import { todayInZone } from '../../shared/format/calendar';
import { refocusIfLost } from '../../shared/ui/focus_after';

const editButton = () => document.querySelector<HTMLElement>('button[data-edit-patient]');
export function PatientDetails({ patient, locked }: { patient: PatientRecord; locked: boolean }) {
  const { t } = useTranslation();
  const bilingual = useBilingualText();
  const format = useFormat();
  const errorText = useErrorText();
  const notify = useToast();
  const navigate = useNavigate();
  const queries = useQueryClient();
  const [asking, setAsking] = useState(false);
  const upcoming = usePatientUpcoming(asking ? patient.id : null, todayInZone(format.prefs.timeZone));
  const queuePlace = usePatientQueuePlace(asking ? patient.id : null, todayInZone(format.prefs.timeZone));
  const [editing, setEditing] = useState(false);
  const [saving, setSaving] = useState(false);
  const [saveFailure, setSaveFailure] = useState<unknown>(null);
  // The form leaves with its buttons: once the details are drawn again, the
  // focus goes back to "Edit", where the change began.
  const backToEdit = useRef(false);
  useEffect(() => {
    if (editing || !backToEdit.current) return;
    backToEdit.current = false;
    refocusIfLost(editButton);
  }, [editing]);

  const none = <span className="text-slate-400">{t('common.none')}</span>;
  const value = (content: ReactNode | null | undefined) =>
    content === null || content === undefined || content === '' ? none : content;
  const gender = patient.gender === 'm' ? t('patients.male') : patient.gender === 'f' ? t('patients.female') : null;
  const rows: [string, ReactNode][] = [
    [t('common.nameAr'), value(patient.nameAr)],
    [t('common.nameEn'), value(patient.nameEn)],
    [
      t('patients.phones'),
      patient.phones.length === 0
        ? none
        : patient.phones.map((phone, index) => (
            <div key={index}>
              <Ltr>{phone.national}</Ltr>
              {phone.label ? ` (${phone.label})` : ''}
            </div>
          )),
    ],
    [t('patients.nationalId'), value(patient.nationalId && <Ltr>{patient.nationalId}</Ltr>)],
    [t('patients.dob'), value(patient.dateOfBirth && format.date(patient.dateOfBirth))],
    [t('patients.gender'), value(gender)],
    [t('patients.address'), value(patient.address)],
    [t('patients.category'), value(bilingual(patient.categoryNameAr, patient.categoryNameEn))],
    [t('patients.notes'), value(patient.notes)],
  ];
  const name = bilingual(patient.nameAr, patient.nameEn);

  const remove = async () => {
    setAsking(false);
    try {
      await commands.patientsDelete(patient.id);
      await queries.invalidateQueries({ queryKey: [PATIENTS_SEARCH_KEY] });
      await queries.invalidateQueries({ queryKey: TRASH_KEY });
      notify(t('common.movedToTrash'));
      void navigate({ to: '/patients' });
    } catch (failure) {
      notify(errorText(failure), 'error');
    }
  };

  if (editing) {
    const save = async (values: Parameters<typeof patientInputOf>[0]) => {
      setSaveFailure(null);
      setSaving(true);
      try {
        await commands.patientsUpdate(patient.id, patientInputOf(values));
        await queries.invalidateQueries({ queryKey: patientKey(patient.id) });
        await queries.invalidateQueries({ queryKey: [PATIENTS_SEARCH_KEY] });
        notify(t('common.saved'));
        backToEdit.current = true;
        setEditing(false);
      } catch (failure) {
        setSaveFailure(failure);
      } finally {
        setSaving(false);
      }
    };
    return (
      <section className="flex flex-col gap-4 rounded-xl border border-slate-200 bg-white p-4">
        <h2 className="text-lg font-semibold text-slate-900">{t('patients.editTitle')}</h2>
        <PatientForm
          initial={patientFormOf(patient)}
          categoryLabel={bilingual(patient.categoryNameAr, patient.categoryNameEn) || undefined}
          submitLabel={t('common.save')}
          busy={saving}
          failure={saveFailure}
          onSubmit={(values) => void save(values)}
          onCancel={() => {
            backToEdit.current = true;
            setEditing(false);
          }}
        />
      </section>
    );
  }

  return (
    <div className="flex flex-col gap-4 rounded-xl border border-slate-200 bg-white p-4">
      <dl className="grid gap-x-6 gap-y-3 sm:grid-cols-2">
        {rows.map(([label, content]) => (
          <div key={label} className="min-w-0">
            <dt className="text-sm text-slate-500">{label}</dt>
            <dd className="break-words text-slate-900">{content}</dd>
          </div>
        ))}
      </dl>
      {!locked && (
        <div className="flex flex-wrap gap-2">
          <Button data-edit-patient onClick={() => setEditing(true)}>
            {t('common.edit')}
          </Button>
          <Button
            variant="secondary"
            icon={<GitMerge className="size-4" aria-hidden="true" />}
            onClick={() => void navigate({ to: '/merge', search: { survivor: patient.id, merged: '' } })}
          >
            {t('patients.mergeWith')}
          </Button>
          <Button variant="ghost" className="ms-auto text-red-700" onClick={() => setAsking(true)}>
            {t('common.delete')}
          </Button>
        </div>
      )}
      <ConfirmDialog
        open={asking}
        danger
        message={
          <div className="flex flex-col gap-2">
            <p>{t('patients.deleteConfirm', { number: format.plain(patient.fileNumber), name })}</p>
            {queuePlace.data && (
              <p data-in-queue={queuePlace.data} className="font-medium text-amber-900">
                {t(queuePlace.data === 'in_chair' ? 'patients.inChairWhenDeleted' : 'patients.waitingWhenDeleted')}
              </p>
            )}
            {upcoming.data !== undefined && upcoming.data > 0 && (
              <p data-upcoming={upcoming.data} className="font-medium text-amber-900">
                {t('patients.upcomingWhenDeleted', { count: upcoming.data })}
              </p>
            )}
          </div>
        }
        confirmLabel={t('common.delete')}
        onConfirm={() => void remove()}
        onCancel={() => setAsking(false)}
      />
    </div>
  );
}
