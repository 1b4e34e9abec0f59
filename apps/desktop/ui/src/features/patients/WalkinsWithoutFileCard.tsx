// On the issuing device: the people booked or queued without a patient file,
// with the ways to create their file or link an existing one.
import { useQuery } from '@tanstack/react-query';
import { useNavigate } from '@tanstack/react-router';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useBootstrap } from '../../lib/session/bootstrap';
import { useFormat } from '../../shared/format/useFormat';
import { Badge } from '../../shared/ui/Badge';
import { Button } from '../../shared/ui/Button';
import { Ltr } from '../../shared/ui/Ltr';
import { LinkFileDialog, walkinsWithoutFileQuery } from '../appointments';
import { StatusBadge, useAppointmentLabels } from '../../shared/appointments/appointment_parts';

export function WalkinsWithoutFileCard() {
  const { t } = useTranslation();
  const format = useFormat();
  const labels = useAppointmentLabels();
  const navigate = useNavigate();
  const isIssuer = useBootstrap().data?.isIssuer === true;
  const list = useQuery({ ...walkinsWithoutFileQuery(), enabled: isIssuer });
  const [linking, setLinking] = useState<string | null>(null);
  const rows = list.data ?? [];
  if (!isIssuer || rows.length === 0) return null;
  return (
    <section data-card="walkins-without-file" className="rounded-xl border border-amber-300 bg-amber-50 p-4">
      <h2 className="font-semibold text-slate-900">{t('patients.walkinsNoFile', { n: format.plain(rows.length) })}</h2>
      <p className="text-sm text-slate-600">{t('patients.walkinsNoFileHint')}</p>
      <ul className="mt-3 flex flex-col gap-2">
        {rows.map((row) => {
          const instant = row.startAt ?? row.arrivedAt;
          return (
            <li key={row.id} data-walkin={row.id} className="flex flex-wrap items-center gap-2">
              <div className="min-w-0 flex-1">
                <div className="flex flex-wrap items-center gap-2">
                  <span className="font-semibold">{labels.who(row)}</span>
                  <StatusBadge status={row.status} />
                  {row.kind === 'walk_in' && <Badge tone="primary">{t('queue.walkIn')}</Badge>}
                </div>
                <div className="flex flex-wrap gap-x-3 text-sm text-slate-500">
                  {row.walkinPhone && <Ltr>{row.walkinPhone}</Ltr>}
                  {instant !== null && <span>{format.dateTime(instant)}</span>}
                </div>
              </div>
              <Button
                variant="secondary"
                onClick={() =>
                  void navigate({
                    to: '/patients/new',
                    search: { linkAppointment: row.id },
                  })
                }
              >
                {t('appt.createFile')}
              </Button>
              <Button variant="secondary" onClick={() => setLinking(row.id)}>
                {t('appt.linkFile')}
              </Button>
            </li>
          );
        })}
      </ul>
      {linking && <LinkFileDialog appointmentId={linking} onClose={() => setLinking(null)} />}
    </section>
  );
}
