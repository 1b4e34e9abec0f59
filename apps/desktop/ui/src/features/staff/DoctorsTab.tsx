// The doctors tab: every doctor with the calendar colour, the working-hours
// button of each row, the doctor dialog and the move to the trash.
import { useQuery } from '@tanstack/react-query';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { commands } from '../../lib/client/command_client';
import { useBilingualText } from '../../lib/i18n/hooks';
import { Button } from '../../shared/ui/Button';
import { DataTable, type Column } from '../../shared/ui/DataTable';
import { rowControlName } from '../../shared/ui/row_name';
import { DoctorDialog, UpcomingQuestion } from './DoctorDialog';
import { ColorDot } from './doctor_colors';
import { doctorsQuery } from '../../shared/staff/queries';
import { useRefreshGroup } from '../../lib/cache/refresh_groups';
import { ListFrame, RowActions, TabHeader, useDeleteFlow } from './tab_parts';
import type { Doctor } from '../../shared/staff/types';
import { WeeklyHoursDialog } from './WeeklyHoursDialog';

export function DoctorsTab() {
  const { t } = useTranslation();
  const name = useBilingualText();
  const doctors = useQuery(doctorsQuery(true));
  const invalidate = useRefreshGroup('doctors');
  const refreshTrash = useRefreshGroup('trash');
  const [editing, setEditing] = useState<Doctor | 'new' | null>(null);
  const [hoursOf, setHoursOf] = useState<Doctor | null>(null);
  const list = doctors.data ?? [];
  const deletion = useDeleteFlow<Doctor>({
    remove: (doctor) => commands.doctorDelete(doctor.id),
    refresh: async () => {
      await invalidate();
      await refreshTrash();
    },
    question: (doctor) => (
      <UpcomingQuestion question={t('staff.deleteConfirm', { name: name(doctor.nameAr, doctor.nameEn) })} doctorId={doctor.id} countKey="staff.upcomingWhenDeleted" />
    ),
  });

  const columns: Column<Doctor>[] = [
    {
      id: 'name',
      header: t('common.name'),
      cell: (doctor) => (
        <span className="inline-flex items-center gap-2">
          <ColorDot color={doctor.color} />
          {name(doctor.nameAr, doctor.nameEn) || '—'}
        </span>
      ),
    },
    { id: 'specialty', header: t('staff.specialty'), cell: (doctor) => doctor.specialty || '—' },
    { id: 'phone', header: t('staff.phone'), cell: (doctor) => <bdi dir="ltr">{doctor.phone || '—'}</bdi> },
    { id: 'active', header: t('common.active'), cell: (doctor) => (doctor.active ? t('common.yes') : t('common.no')) },
    {
      id: 'actions',
      header: t('common.actions'),
      cell: (doctor) => (
        <RowActions name={name(doctor.nameAr, doctor.nameEn)} onEdit={() => setEditing(doctor)} onDelete={() => deletion.ask(doctor)}>
          <Button variant="secondary" aria-label={rowControlName(t('staff.hours'), name(doctor.nameAr, doctor.nameEn))} onClick={() => setHoursOf(doctor)}>
            {t('staff.hours')}
          </Button>
        </RowActions>
      ),
    },
  ];

  return (
    <section data-tab="doctors">
      <TabHeader intro={t('staff.doctorsIntro')}>
        <Button onClick={() => setEditing('new')}>{t('staff.addDoctor')}</Button>
      </TabHeader>
      <ListFrame loading={doctors.isPending} empty={list.length === 0} emptyText={t('staff.noDoctors')}>
        <DataTable shaded label={t('staff.tabs.doctors')} columns={columns} rows={list} rowKey={(doctor) => doctor.id} rowClass={(doctor) => (doctor.active ? '' : 'text-slate-500')} />
      </ListFrame>
      {editing !== null && <DoctorDialog doctor={editing === 'new' ? null : editing} doctors={list} onClose={() => setEditing(null)} />}
      {hoursOf && <WeeklyHoursDialog doctor={hoursOf} onClose={() => setHoursOf(null)} />}
      {deletion.dialog}
    </section>
  );
}
