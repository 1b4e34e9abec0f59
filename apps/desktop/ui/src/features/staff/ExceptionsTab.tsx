// Days off and exceptions from today (or a year back with "Show past") to
// three years ahead, for one doctor or the whole clinic.
import { useQuery } from '@tanstack/react-query';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useBootstrap } from '../../app/bootstrap';
import { commands } from '../../app/client/command_client';
import { useBilingualText, useErrorText } from '../../app/i18n/hooks';
import { useToast } from '../../app/toast/ToastProvider';
import { addDays, todayInZone } from '../../shared/format/calendar';
import { DEFAULT_TIME_ZONE } from '../../shared/format/prefs';
import { useFormat } from '../../shared/format/useFormat';
import { Button } from '../../shared/ui/Button';
import { ConfirmDeleteDialog } from '../../shared/ui/ConfirmDialog';
import { ColorDot } from './doctor_colors';
import { ExceptionDialog } from './ExceptionDialog';
import { doctorsQuery, exceptionsQuery } from './queries';
import { useRefreshGroup } from '../../app/cache/refresh_groups';
import { ListFrame, TabHeader, TD, TH } from './tab_parts';
import type { ScheduleException } from './types';

const PAST_DAYS = 365;
const AHEAD_DAYS = 1095;

export function ExceptionsTab() {
  const { t } = useTranslation();
  const name = useBilingualText();
  const format = useFormat();
  const errorText = useErrorText();
  const notify = useToast();
  const { data: bootstrap } = useBootstrap();
  const [showPast, setShowPast] = useState(false);
  const today = todayInZone(bootstrap?.timezone || DEFAULT_TIME_ZONE);
  const from = showPast ? addDays(today, -PAST_DAYS) : today;
  const to = addDays(today, AHEAD_DAYS);
  const exceptions = useQuery(exceptionsQuery(from, to));
  const doctors = useQuery(doctorsQuery(true));
  const invalidate = useRefreshGroup('exceptions');
  const [editing, setEditing] = useState<ScheduleException | 'new' | null>(null);
  const [deleting, setDeleting] = useState<ScheduleException | null>(null);
  const doctorList = doctors.data ?? [];
  const list = exceptions.data ?? [];

  const dates = (row: ScheduleException) => (row.dateFrom === row.dateTo ? format.date(row.dateFrom) : `${format.date(row.dateFrom)} – ${format.date(row.dateTo)}`);
  const kind = (row: ScheduleException) =>
    row.kind === 'off'
      ? t('staff.kindOff')
      : `${t('staff.kindCustom')}: ${row.intervals.map((range) => `${format.clock(range.start)}–${format.clock(range.end)}`).join('، ')}`;

  const remove = async (row: ScheduleException) => {
    try {
      await commands.exceptionDelete(row.id);
      await invalidate();
      notify(t('common.movedToTrash'));
    } catch (failure) {
      notify(errorText(failure), 'error');
    }
  };

  return (
    <section data-tab="exceptions">
      <TabHeader intro={t('staff.exceptionsIntro')}>
        <label className="inline-flex items-center gap-2 text-sm">
          <input type="checkbox" checked={showPast} onChange={(event) => setShowPast(event.target.checked)} className="size-4" />
          {t('staff.showPast')}
        </label>
        <Button onClick={() => setEditing('new')}>{t('staff.addException')}</Button>
      </TabHeader>
      <ListFrame loading={exceptions.isPending} empty={list.length === 0} emptyText={t('staff.noExceptions')}>
        <table className="w-full text-sm">
          <thead className="bg-slate-50">
            <tr>
              <th className={TH}>{t('staff.who')}</th>
              <th className={TH}>{t('staff.dates')}</th>
              <th className={TH}>{t('staff.kind')}</th>
              <th className={TH}>{t('staff.reason')}</th>
              <th className={TH}>{t('common.actions')}</th>
            </tr>
          </thead>
          <tbody>
            {list.map((row) => {
              const doctor = doctorList.find((candidate) => candidate.id === row.doctorId);
              return (
                <tr key={row.id} className="border-t border-slate-100">
                  <td className={TD}>
                    {doctor ? (
                      <span className="inline-flex items-center gap-2">
                        <ColorDot color={doctor.color} />
                        {name(doctor.nameAr, doctor.nameEn)}
                      </span>
                    ) : (
                      <strong>{t('staff.wholeClinic')}</strong>
                    )}
                  </td>
                  <td className={TD}>{dates(row)}</td>
                  <td className={TD}>{kind(row)}</td>
                  <td className={TD}>{row.reason || '—'}</td>
                  <td className={TD}>
                    <div className="flex gap-1">
                      <Button variant="ghost" onClick={() => setEditing(row)}>{t('common.edit')}</Button>
                      <Button variant="ghost" onClick={() => setDeleting(row)}>{t('common.delete')}</Button>
                    </div>
                  </td>
                </tr>
              );
            })}
          </tbody>
        </table>
      </ListFrame>
      {editing !== null && <ExceptionDialog exception={editing === 'new' ? null : editing} doctors={doctorList} today={today} onClose={() => setEditing(null)} />}
      <ConfirmDeleteDialog question={deleting ? t('staff.deleteExceptionConfirm') : null} onConfirm={() => (deleting ? remove(deleting) : Promise.resolve())} onClose={() => setDeleting(null)} />
    </section>
  );
}
