// The visit parts of My day: the move into the visit of the patient in the
// doctor's chair, and the "Open visit" button of an in-chair appointment.
import { useQuery } from '@tanstack/react-query';
import { useNavigate } from '@tanstack/react-router';
import { useEffect, useRef } from 'react';
import { useTranslation } from 'react-i18next';
import { Button } from '../../shared/ui/Button';
import { rowControlName } from '../../shared/ui/row_name';
import type { Visit } from '../../shared/visits/visit_record';
import { visitForAppointmentQuery, visitsCurrentQuery } from './visit';

// The visit to move into: the first in-chair one of the answer.
export function inChairVisit(visits: readonly Visit[] | undefined): Visit | null {
  return visits?.find((visit) => visit.inChair) ?? null;
}

// Only the user's own doctor record is followed into the chair; the move
// happens once for each opening of the page, never when asked to stay.
export function useCurrentVisitJump(chosenDoctor: string, ownDoctor: string | null, stay: boolean): void {
  const navigate = useNavigate();
  const moved = useRef(false);
  const follow = ownDoctor !== null && chosenDoctor === ownDoctor;
  const current = useQuery({ ...visitsCurrentQuery(chosenDoctor), enabled: follow });
  const target = follow ? inChairVisit(current.data) : null;
  useEffect(() => {
    if (!target || stay || moved.current) return;
    moved.current = true;
    void navigate({ to: '/visits/$id', params: { id: target.id }, search: { from: 'today' } });
  }, [target, stay, navigate]);
}

// `who` names the patient, so that each row's button has its own name.
export function OpenVisitButton({ appointmentId, who }: { appointmentId: string; who: string }) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const visit = useQuery(visitForAppointmentQuery(appointmentId));
  const found = visit.data ?? null;
  return (
    <Button
      disabled={!found}
      aria-label={rowControlName(t('visits.openVisit'), who)}
      onClick={() => found && void navigate({ to: '/visits/$id', params: { id: found.id }, search: { from: 'today' } })}
    >
      {t('visits.openVisit')}
    </Button>
  );
}
