// The Visits tab of the patient file: the patient's visits, newest first, and
// the button that starts today's visit or opens it.
import { useNavigate } from '@tanstack/react-router';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useBilingualText } from '../../lib/i18n/hooks';
import { todayInZone } from '../../shared/format/calendar';
import { useFormat } from '../../shared/format/useFormat';
import { Badge } from '../../shared/ui/Badge';
import { Button } from '../../shared/ui/Button';
import { Spinner } from '../../shared/ui/Spinner';
import { countsText, openVisitOfToday, useActiveDoctors, useVisits } from './visit';
import { StartVisitDialog } from './StartVisitDialog';

export function VisitsTab({ patientId, locked }: { patientId: string; locked: boolean }) {
  const { t } = useTranslation();
  const format = useFormat();
  const bilingual = useBilingualText();
  const navigate = useNavigate();
  const visits = useVisits(patientId);
  const doctors = useActiveDoctors();
  const [starting, setStarting] = useState(false);
  const rows = visits.data ?? [];
  const current = openVisitOfToday(rows, todayInZone(format.prefs.timeZone));
  const open = (id: string) => void navigate({ to: '/visits/$id', params: { id } });
  const doctorName = (id: string | null) => {
    const doctor = doctors.data?.find((entry) => entry.id === id);
    return doctor ? bilingual(doctor.nameAr, doctor.nameEn) : '—';
  };

  return (
    <div data-tab-content="visits" className="flex flex-col gap-4">
      <div className="flex flex-wrap items-start justify-between gap-3">
        <p className="max-w-2xl text-slate-600">{t('visits.intro')}</p>
        {!locked &&
          (current ? (
            <Button onClick={() => open(current.id)}>{t('visits.openCurrent')}</Button>
          ) : (
            <Button onClick={() => setStarting(true)}>{t('visits.start')}</Button>
          ))}
      </div>
      {visits.isPending ? (
        <div className="flex justify-center p-6">
          <Spinner className="size-6" />
        </div>
      ) : rows.length === 0 ? (
        <p className="text-slate-600">{t('visits.empty')}</p>
      ) : (
        <div className="overflow-x-auto rounded-lg border border-slate-200 bg-white">
          <table className="w-full text-sm">
            <thead className="bg-slate-50 text-start text-slate-600">
              <tr>
                <th className="px-3 py-2 text-start font-medium">{t('visits.date')}</th>
                <th className="px-3 py-2 text-start font-medium">{t('visits.doctor')}</th>
                <th className="px-3 py-2 text-start font-medium">{t('visits.complaint')}</th>
                <th className="px-3 py-2 text-start font-medium">{t('common.status')}</th>
                <th className="px-3 py-2 text-start font-medium">{t('visits.countsHeader')}</th>
              </tr>
            </thead>
            <tbody className="divide-y divide-slate-100">
              {rows.map((visit) => (
                <tr
                  key={visit.id}
                  data-visit={visit.id}
                  tabIndex={0}
                  className="cursor-pointer hover:bg-slate-50 focus:bg-sky-50"
                  onClick={() => open(visit.id)}
                  onKeyDown={(event) => {
                    if (event.key === 'Enter' || event.key === ' ') {
                      event.preventDefault();
                      open(visit.id);
                    }
                  }}
                >
                  <td className="px-3 py-2 whitespace-nowrap">{visit.visitDate ? format.date(visit.visitDate) : '—'}</td>
                  <td className="px-3 py-2">{doctorName(visit.doctorId)}</td>
                  <td className="px-3 py-2">{visit.chiefComplaint ? <span dir="auto">{visit.chiefComplaint}</span> : '—'}</td>
                  <td className="px-3 py-2">
                    <Badge tone={visit.status === 'open' ? 'primary' : 'neutral'}>{t(`visits.status.${visit.status}`)}</Badge>
                  </td>
                  <td className="px-3 py-2 text-slate-600">{countsText(t, visit.counts)}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}
      {starting && <StartVisitDialog patientId={patientId} onClose={() => setStarting(false)} />}
    </div>
  );
}
