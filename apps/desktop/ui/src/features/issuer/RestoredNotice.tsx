// What a computer restored from its own backup with "Replace everything"
// says on the screens where it is stuck (and one whose data a sync found to
// be an older copy, which renewed it the same way): the restore gave it a new identity
// (so that no two computers share one), the clinic still gives the numbers
// to its former one, and the cloud does not know the new one yet. It names
// the steps back in order, each with its control: the owner connects the
// computer under Security, then takes the numbering over.
import { Link } from '@tanstack/react-router';
import { useId } from 'react';
import { useTranslation } from 'react-i18next';
import { useSession } from '../../lib/session/SessionProvider';
import { Button } from '../../shared/ui/Button';
import type { RestoredFrom } from './issuer_overview';

const LINK_CLASS = 'font-medium text-sky-800 underline';

// The steps that are still to be done; none once the computer is back.
export function restoredSteps(restored: RestoredFrom | null | undefined, cloud: boolean) {
  return {
    connect: Boolean(restored) && cloud && !restored?.connected,
    takeOver: Boolean(restored?.numbering),
  };
}

export function RestoredNotice({
  restored,
  cloud,
  onTakeOver,
}: {
  restored: RestoredFrom | null | undefined;
  // Whether this installation syncs through the cloud.
  cloud: boolean;
  // On the File numbers screen the step is its own button; elsewhere a link there.
  onTakeOver?: () => void;
}) {
  const { t } = useTranslation();
  const isOwner = useSession().session?.user.isOwner === true;
  const titleId = useId();
  const steps = restoredSteps(restored, cloud);
  if (!steps.connect && !steps.takeOver) return null;
  return (
    <section
      aria-labelledby={titleId}
      data-notice="restored"
      className="flex flex-col gap-2 rounded-lg border border-amber-300 bg-amber-50 p-4 text-amber-950"
    >
      <h2 id={titleId} className="text-base font-semibold">
        {t(restored?.copied ? 'sync.olderCopy.title' : 'issuer.restoredTitle')}
      </h2>
      <p>{t(restored?.copied ? 'sync.cloudState.olderCopy.hint' : 'issuer.restoredWhy')}</p>
      {steps.takeOver && <p>{t('issuer.restoredNumbering')}</p>}
      {steps.connect && <p>{t('issuer.restoredCloud')}</p>}
      <ol className="flex list-decimal flex-col gap-2 ps-6">
        {steps.connect && (
          <li data-step="connect">
            <span>{t('issuer.restoredStepConnect')}</span>{' '}
            <Link to="/settings" search={{ card: 'security' }} className={LINK_CLASS}>
              {t('issuer.restoredOpenSecurity')}
            </Link>
          </li>
        )}
        {/* On the File numbers screen the step is its button alone: the text
            would send the owner to the screen already open. */}
        {steps.takeOver && (
          <li data-step="takeover">
            {onTakeOver && isOwner ? (
              <Button variant="secondary" onClick={onTakeOver}>
                {t('issuer.takeover')}
              </Button>
            ) : onTakeOver ? (
              <span>{t('issuer.restoredStepTakeoverHere')}</span>
            ) : (
              <>
                <span>{t('issuer.restoredStepTakeover')}</span>{' '}
                <Link to="/issuer" className={LINK_CLASS}>
                  {t('issuer.restoredOpenIssuer')}
                </Link>
              </>
            )}
          </li>
        )}
      </ol>
      {!isOwner && <p>{t('issuer.restoredOwnerOnly')}</p>}
    </section>
  );
}
