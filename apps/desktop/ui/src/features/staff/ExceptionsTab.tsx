// Days off and exceptions from today (or a year back with "Show past") to
// three years ahead, for one doctor or the whole clinic.
import { useQuery } from '@tanstack/react-query';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useBootstrap } from '../../lib/session/bootstrap';
import { commands } from '../../lib/client/command_client';
import { useBilingualText } from '../../lib/i18n/hooks';
import { addDays, todayInZone } from '../../shared/format/calendar';
import { DEFAULT_TIME_ZONE } from '../../lib/format/prefs';
import { useFormat } from '../../shared/format/useFormat';
import { Button } from '../../shared/ui/Button';
import { DataTable, type Column } from '../../shared/ui/DataTable';
import { ColorDot } from './doctor_colors';
import { ExceptionDialog } from './ExceptionDialog';
import { doctorsQuery, exceptionsQuery } from '../../shared/staff/queries';
import { useRefreshGroup } from '../../lib/cache/refresh_groups';
import { ListFrame, RowActions, TabHeader, useDeleteFlow } from './tab_parts';
import type { ScheduleException } from '../../shared/staff/types';

const PAST_DAYS = 365;
const AHEAD_DAYS = 1095;

export function ExceptionsTab() {
  const { t } = useTranslation();
  const name = useBilingualText();
  const format = useFormat();
  const { data: bootstrap } = useBootstrap();
  const [showPast, setShowPast] = useState(false);
  const today = todayInZone(bootstrap?.timezone || DEFAULT_TIME_ZONE);
  const from = showPast ? addDays(today, -PAST_DAYS) : today;
  const to = addDays(today, AHEAD_DAYS);
  const exceptions = useQuery(exceptionsQuery(from, to));
  const doctors = useQuery(doctorsQuery(true));
  const invalidate = useRefreshGroup('exceptions');
  const [editing, setEditing] = useState<ScheduleException | 'new' | null>(null);
  const doctorList = doctors.data ?? [];
  const list = exceptions.data ?? [];

  const dates = (row: ScheduleException) =>
    row.dateFrom === row.dateTo
      ? format.date(row.dateFrom)
      : `${format.date(row.dateFrom)} – ${format.date(row.dateTo)}`;
  const kind = (row: ScheduleException) =>
    row.kind === 'off'
      ? t('staff.kindOff')
      : `${t('staff.kindCustom')}: ${row.intervals.map((range) => `${format.clock(range.start)}–${format.clock(range.end)}`).join('، ')}`;

  const deletion = useDeleteFlow<ScheduleException>({
    remove: (row) => commands.exceptionDelete(row.id),
    refresh: invalidate,
    question: () => t('staff.deleteExceptionConfirm'),
  });

  const columns: Column<ScheduleException>[] = [
    {
      id: 'who',
      header: t('staff.who'),
      cell: (row) => {
        const doctor = doctorList.find((candidate) => candidate.id === row.doctorId);
        return doctor ? (
          <span className="inline-flex items-center gap-2">
            <ColorDot color={doctor.color} />
            {name(doctor.nameAr, doctor.nameEn)}
          </span>
        ) : (
          <strong>{t('staff.wholeClinic')}</strong>
        );
      },
    },
    { id: 'dates', header: t('staff.dates'), cell: dates },
    { id: 'kind', header: t('staff.kind'), cell: kind },
    { id: 'reason', header: t('staff.reason'), cell: (row) => row.reason || '—' },
    {
      id: 'actions',
      header: t('common.actions'),
      cell: (row) => <RowActions onEdit={() => setEditing(row)} onDelete={() => deletion.ask(row)} />,
    },
  ];

  return (
    <section data-tab="exceptions">
      <TabHeader intro={t('staff.exceptionsIntro')}>
        <label className="inline-flex items-center gap-2 text-sm">
          <input
            type="checkbox"
            checked={showPast}
            onChange={(event) => setShowPast(event.target.checked)}
            className="size-4"
          />
          {t('staff.showPast')}
        </label>
        <Button onClick={() => setEditing('new')}>{t('staff.addException')}</Button>
      </TabHeader>
      <ListFrame loading={exceptions.isPending} empty={list.length === 0} emptyText={t('staff.noExceptions')}>
        <DataTable shaded label={t('staff.tabs.exceptions')} columns={columns} rows={list} rowKey={(row) => row.id} />
      </ListFrame>
      {editing !== null && (
        <ExceptionDialog
          exception={editing === 'new' ? null : editing}
          doctors={doctorList}
          today={today}
          onClose={() => setEditing(null)}
        />
      )}
      {deletion.dialog}
    </section>
  );
}
