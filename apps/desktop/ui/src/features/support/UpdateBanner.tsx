// The update banner above every page of the signed-in layout: an applied
// update until it is acknowledged (on the home screen only: it is news, not a
// task), else a scheduled install, else an available update with its install
// choices. "Not now" and a failed install last while the banner stays mounted.
import { useQueryClient } from '@tanstack/react-query';
import { useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { UPDATE_STATUS_KEY, useUpdateStatus } from '../../lib/cache/status_queries';
import { toAppError } from '../../lib/client/app_error';
import { commands } from '../../lib/client/command_client';
import { useLanguage } from '../../lib/i18n/hooks';
import { Button } from '../../shared/ui/Button';
import { Callout } from '../../shared/ui/Callout';
import { useFocusAfter } from '../../shared/ui/focus_after';
import { releaseNotes, type UpdateStatus } from './update_status';

// `notInstalled`: the install was refused because this copy runs from no
// installation; the banner says so until hidden.
type Phase = 'none' | 'working' | 'failed' | 'notInstalled';

// What a failed install says: a refused signature is no failure that trying
// again soon mends.
const FAILED_TEXT: Record<string, string> = { update_signature: 'update.signature' };

export function UpdateBanner({ onHome }: { onHome: boolean }) {
  const { t } = useTranslation();
  const language = useLanguage();
  const client = useQueryClient();
  const { data: status } = useUpdateStatus<UpdateStatus>();
  const [confirming, setConfirming] = useState(false);
  const [phase, setPhase] = useState<Phase>('none');
  const [failedText, setFailedText] = useState('update.failed');
  const [hidden, setHidden] = useState(false);
  // The confirmation takes the place of the button that opened it, and the
  // failure that of the confirmation: each takes the focus in turn.
  const root = useRef<HTMLDivElement>(null);
  const focusNext = useFocusAfter(`${String(confirming)} ${phase}`);

  const reload = () => void client.invalidateQueries({ queryKey: UPDATE_STATUS_KEY });
  // Rejections of these calls leave the banner as it was.
  const thenReload = (call: () => Promise<unknown>) => () => {
    call().then(reload, () => undefined);
  };

  if (!status) return null;

  if (status.justUpdated && onHome) {
    return (
      <div className="px-4 pt-3" data-testid="update-banner">
        <Callout tone="success">
          <div className="flex flex-wrap items-center justify-between gap-3">
            <p>{t('update.updated', { version: status.justUpdated })}</p>
            <Button variant="secondary" onClick={thenReload(() => commands.updateAckUpdated())}>
              {t('diagnostics.dismiss')}
            </Button>
          </div>
        </Callout>
      </div>
    );
  }

  const available = status.available;
  if (!available || hidden) return null;
  // A copy that cannot install updates offers none on every screen; the
  // about page says why.
  if (status.installed === false && phase !== 'notInstalled') return null;

  if (status.scheduledOnClose) {
    return (
      <div className="px-4 pt-3" data-testid="update-banner">
        <Callout tone="info">
          <div className="flex flex-wrap items-center justify-between gap-3">
            <p>{t('update.scheduled')}</p>
            <Button variant="secondary" onClick={thenReload(() => commands.updateSchedule(false))}>
              {t('update.cancelSchedule')}
            </Button>
          </div>
        </Callout>
      </div>
    );
  }

  const notes = releaseNotes(available, language);
  const working = phase === 'working';

  if (phase === 'notInstalled') {
    return (
      <div ref={root} className="px-4 pt-3" data-testid="update-banner">
        <Callout tone="info">
          <div className="flex flex-wrap items-center justify-between gap-3">
            <p data-update-failed="" tabIndex={-1} className="font-medium">
              {t('update.notInstalled')}
            </p>
            <Button variant="secondary" onClick={() => setHidden(true)}>
              {t('update.hideNotInstalled')}
            </Button>
          </div>
        </Callout>
      </div>
    );
  }

  const install = () => {
    setPhase('working');
    setConfirming(false);
    // A successful answer leaves the waiting line: the installation takes over.
    commands.updateInstallNow().catch((failure: unknown) => {
      focusNext(() => root.current?.querySelector<HTMLElement>('[data-update-failed]'));
      if (toAppError(failure).code === 'update_not_installed') {
        setPhase('notInstalled');
        reload();
      } else {
        setFailedText(FAILED_TEXT[toAppError(failure).code] ?? 'update.failed');
        setPhase('failed');
      }
    });
  };

  const askToInstall = () => {
    focusNext(() => root.current?.querySelector<HTMLElement>('[data-update-confirm] button'));
    setConfirming(true);
  };

  return (
    <div ref={root} className="px-4 pt-3" data-testid="update-banner">
      <Callout tone="info">
        <div className="space-y-2">
          <p className="font-semibold">{t('update.available', { version: available.version })}</p>
          {notes && (
            <details>
              <summary className="cursor-pointer text-sm font-medium">{t('update.whatsNew')}</summary>
              <p className="mt-1 whitespace-pre-line text-sm" data-testid="update-notes">
                {notes}
              </p>
            </details>
          )}
          {working && <p role="status">{t('update.backingUp')}</p>}
          {phase === 'failed' && (
            <p data-update-failed="" tabIndex={-1} className="font-medium text-red-800">
              {t(failedText)}
            </p>
          )}
          {!working && !confirming && (
            <div className="flex flex-wrap gap-2">
              <Button onClick={thenReload(() => commands.updateSchedule(true))}>{t('update.onClose')}</Button>
              <Button variant="secondary" onClick={askToInstall}>
                {t('update.now')}
              </Button>
              <Button variant="ghost" onClick={() => setHidden(true)}>
                {t('update.later')}
              </Button>
            </div>
          )}
          {!working && confirming && (
            <div
              role="group"
              aria-labelledby="update-confirm-title"
              data-update-confirm=""
              className="space-y-2 rounded-md border border-sky-200 bg-white p-3"
            >
              <p id="update-confirm-title" className="font-semibold">
                {t('update.confirmTitle')}
              </p>
              <p className="text-sm">{t('update.confirmBody')}</p>
              <div className="flex flex-wrap gap-2">
                <Button onClick={install}>{t('update.confirmYes')}</Button>
                <Button variant="secondary" onClick={() => setConfirming(false)}>
                  {t('update.later')}
                </Button>
              </div>
            </div>
          )}
        </div>
      </Callout>
    </div>
  );
}
