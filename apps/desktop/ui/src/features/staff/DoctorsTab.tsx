// The doctors tab: every doctor with the calendar colour, the working-hours
// button of each row, the doctor dialog and the move to the trash.
import { useQuery } from '@tanstack/react-query';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { commands } from '../../app/client/command_client';
import { useBilingualText, useErrorText } from '../../app/i18n/hooks';
import { useToast } from '../../app/toast/ToastProvider';
import { Button } from '../../shared/ui/Button';
import { rowControlName } from '../../shared/ui/row_name';
import { ConfirmDeleteDialog } from '../../shared/ui/ConfirmDialog';
import { DoctorDialog, UpcomingQuestion } from './DoctorDialog';
import { ColorDot } from './doctor_colors';
import { doctorsQuery } from './queries';
import { useRefreshGroup } from '../../app/cache/refresh_groups';
import { ListFrame, TabHeader, TD, TH } from './tab_parts';
import type { Doctor } from './types';
import { WeeklyHoursDialog } from './WeeklyHoursDialog';

export function DoctorsTab() {
  const { t } = useTranslation();
  const name = useBilingualText();
  const errorText = useErrorText();
  const notify = useToast();
  const doctors = useQuery(doctorsQuery(true));
  const invalidate = useRefreshGroup('doctors');
  const refreshTrash = useRefreshGroup('trash');
  const [editing, setEditing] = useState<Doctor | 'new' | null>(null);
  const [hoursOf, setHoursOf] = useState<Doctor | null>(null);
  const [deleting, setDeleting] = useState<Doctor | null>(null);
  const list = doctors.data ?? [];

  const remove = async (doctor: Doctor) => {
    try {
      await commands.doctorDelete(doctor.id);
      await invalidate();
      await refreshTrash();
      notify(t('common.movedToTrash'));
    } catch (failure) {
      notify(errorText(failure), 'error');
    }
  };

  return (
    <section data-tab="doctors">
      <TabHeader intro={t('staff.doctorsIntro')}>
        <Button onClick={() => setEditing('new')}>{t('staff.addDoctor')}</Button>
      </TabHeader>
      <ListFrame loading={doctors.isPending} empty={list.length === 0} emptyText={t('staff.noDoctors')}>
        <table className="w-full text-sm">
          <thead className="bg-slate-50">
            <tr>
              <th className={TH}>{t('common.name')}</th>
              <th className={TH}>{t('staff.specialty')}</th>
              <th className={TH}>{t('staff.phone')}</th>
              <th className={TH}>{t('common.active')}</th>
              <th className={TH}>{t('common.actions')}</th>
            </tr>
          </thead>
          <tbody>
            {list.map((doctor) => (
              <tr key={doctor.id} className={`border-t border-slate-100 ${doctor.active ? '' : 'text-slate-500'}`}>
                <td className={TD}>
                  <span className="inline-flex items-center gap-2">
                    <ColorDot color={doctor.color} />
                    {name(doctor.nameAr, doctor.nameEn) || '—'}
                  </span>
                </td>
                <td className={TD}>{doctor.specialty || '—'}</td>
                <td className={TD}>
                  <bdi dir="ltr">{doctor.phone || '—'}</bdi>
                </td>
                <td className={TD}>{doctor.active ? t('common.yes') : t('common.no')}</td>
                <td className={TD}>
                  <div className="flex flex-wrap gap-1">
                    <Button variant="secondary" aria-label={rowControlName(t('staff.hours'), name(doctor.nameAr, doctor.nameEn))} onClick={() => setHoursOf(doctor)}>{t('staff.hours')}</Button>
                    <Button variant="ghost" aria-label={rowControlName(t('common.edit'), name(doctor.nameAr, doctor.nameEn))} onClick={() => setEditing(doctor)}>{t('common.edit')}</Button>
                    <Button variant="ghost" aria-label={rowControlName(t('common.delete'), name(doctor.nameAr, doctor.nameEn))} onClick={() => setDeleting(doctor)}>{t('common.delete')}</Button>
                  </div>
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      </ListFrame>
      {editing !== null && <DoctorDialog doctor={editing === 'new' ? null : editing} doctors={list} onClose={() => setEditing(null)} />}
      {hoursOf && <WeeklyHoursDialog doctor={hoursOf} onClose={() => setHoursOf(null)} />}
      <ConfirmDeleteDialog
        question={
          deleting ? (
            <UpcomingQuestion question={t('staff.deleteConfirm', { name: name(deleting.nameAr, deleting.nameEn) })} doctorId={deleting.id} countKey="staff.upcomingWhenDeleted" />
          ) : null
        }
        onConfirm={() => (deleting ? remove(deleting) : Promise.resolve())}
        onClose={() => setDeleting(null)}
      />
    </section>
  );
}
