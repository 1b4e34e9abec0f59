// The security and recovery card, the settings' last card for owners: whether
// the service keeps the clinic key (turning that on), a new recovery code,
// who received the key, and two-step sign-in of the owner's account. Every
// action that reaches the service asks for the owner's account in its own
// dialog; the new code (in a dialog of its own) and the log live only in the
// card's memory.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { commands } from '../../lib/client/command_client';
import { SYNC_STATUS_KEY } from '../../lib/cache/status_queries';
import { useErrorText } from '../../lib/i18n/hooks';
import { OwnerAccountDialog } from '../../shared/account/OwnerAccountDialog';
import { useFormat } from '../../shared/format/useFormat';
import { Button } from '../../shared/ui/Button';
import { useFocusAfter } from '../../shared/ui/focus_after';
import { Callout } from '../../shared/ui/Callout';
import { Spinner } from '../../shared/ui/Spinner';
import {
  ESCROW_OVERVIEW_KEY,
  escrowOverviewQuery,
  keyStateOf,
  offersEnable,
  type EscrowOverview,
} from './escrow_overview';
import { NewCodeDialog } from './NewCodeDialog';
import { eventsOf, type LogEvent } from './release_log';
import { ReleaseLogTable } from './ReleaseLogTable';
import { TwoStepSection } from './TwoStepSection';

type Dialog = 'enable' | 'newCode' | 'log' | null;

function KeyLine({ overview }: { overview: EscrowOverview }) {
  const { t } = useTranslation();
  const format = useFormat();
  switch (keyStateOf(overview)) {
    case 'noCloud':
      return <Callout tone="warning">{t('security.keyNoCloud')}</Callout>;
    case 'offline':
      return <Callout tone="warning">{t('security.keyOffline')}</Callout>;
    case 'revoked':
      return <Callout tone="warning">{t('errors.cloud_device_revoked')}</Callout>;
    case 'notRegistered':
      return (
        <Callout tone="warning">
          <p>{t('security.keyNotRegistered')}</p>
          {overview.unknownDevice && <p className="mt-1">{t('security.keyRegister')}</p>}
        </Callout>
      );
    case 'on':
      return (
        <Callout tone="success">
          <p>{t('security.keyOn')}</p>
          <p className="mt-1 text-sm text-emerald-900">
            {t('security.releases', { count: format.number(overview.releases) })}
          </p>
        </Callout>
      );
    case 'off':
      return null;
  }
}

// `focusOnShow`: the screen was opened on this card, whose heading then takes
// the focus (and so comes into view) once drawn.
export function SecurityCard({ focusOnShow = false }: { focusOnShow?: boolean } = {}) {
  const { t } = useTranslation();
  const cardHeading = useRef<HTMLHeadingElement>(null);
  useEffect(() => {
    if (focusOnShow) cardHeading.current?.focus();
  }, [focusOnShow]);
  const client = useQueryClient();
  const overview = useQuery(escrowOverviewQuery());
  const [dialog, setDialog] = useState<Dialog>(null);
  const [newCode, setNewCode] = useState<string | null>(null);
  const [events, setEvents] = useState<LogEvent[] | null>(null);
  const reload = () => client.invalidateQueries({ queryKey: ESCROW_OVERVIEW_KEY });
  const close = () => setDialog(null);
  const loaded = overview.data;
  const off = loaded !== undefined && keyStateOf(loaded) === 'off';
  const enable = loaded !== undefined && offersEnable(loaded);
  // Turning recovery on takes away its button once the overview reloads.
  const keyHeading = useRef<HTMLHeadingElement>(null);
  const focusNext = useFocusAfter(loaded);
  const errorText = useErrorText();
  // After a key recovery this computer can no longer sign for the service:
  // the one failure of the overview the owner can act on.
  const keyLost = (overview.error as { code?: unknown } | null)?.code === 'cloud_device_key_lost';

  return (
    <section
      data-section="security"
      className="rounded-xl border border-slate-200 bg-white p-5"
      aria-labelledby="security-title"
    >
      <h2 id="security-title" ref={cardHeading} tabIndex={-1} className="text-lg font-semibold">
        {t('security.title')}
      </h2>
      <p className="mt-1 text-sm text-slate-600">{t('security.intro')}</p>
      {overview.isPending && (
        <div className="flex justify-center p-4">
          <Spinner className="size-6" />
        </div>
      )}
      {keyLost && (
        <div className="mt-4">
          <Callout tone="danger">{errorText(overview.error)}</Callout>
        </div>
      )}
      {loaded && (
        <div className="mt-4 flex flex-col gap-4">
          <section className="flex flex-col gap-3" aria-labelledby="security-key-title">
            <h3 id="security-key-title" ref={keyHeading} tabIndex={-1} className="text-base font-semibold">
              {t('security.keyTitle')}
            </h3>
            <KeyLine overview={loaded} />
            {off && <Callout tone="warning">{t('security.keyOff')}</Callout>}
            {enable && (
              <div>
                <Button onClick={() => setDialog('enable')}>{t('security.keyEnable')}</Button>
              </div>
            )}
            {loaded.recoverySkipped && <Callout tone="info">{t('security.skipped')}</Callout>}
            {/* A new code is sent to the service beside the key it keeps:
                without that key the service refuses it. */}
            {loaded.registered && loaded.serverHasKey && (
              <div className="flex flex-col items-start gap-1">
                <Button data-new-code="" variant="secondary" onClick={() => setDialog('newCode')}>
                  {t('security.newCode')}
                </Button>
                <p className="text-sm text-slate-600">{t('security.newCodeHint')}</p>
              </div>
            )}
            {loaded.registered && !loaded.serverHasKey && (
              <p className="text-sm text-slate-600">{t('security.newCodeNeedsKey')}</p>
            )}
          </section>
          {loaded.registered && (
            <section
              className="flex flex-col gap-3 border-t border-slate-200 pt-4"
              aria-labelledby="security-log-title"
            >
              <h3 id="security-log-title" className="text-base font-semibold">
                {t('security.logTitle')}
              </h3>
              <p className="text-sm text-slate-600">{t('security.logHint')}</p>
              <div>
                <Button variant="secondary" onClick={() => setDialog('log')}>
                  {t('security.logShow')}
                </Button>
              </div>
              {events !== null && <ReleaseLogTable events={events} />}
            </section>
          )}
          {/* Without the cloud service two-step sign-in has nothing to ask. */}
          {loaded.cloudConfigured && <TwoStepSection />}
        </div>
      )}

      <OwnerAccountDialog
        open={dialog === 'enable'}
        title={t('security.keyEnable')}
        confirmLabel={t('account.run')}
        onRun={(c) => commands.escrowEnable(c.email, c.password, c.code)}
        onDone={() => {
          focusNext(() => keyHeading.current);
          void reload();
          // The service has met this computer now: its sync state says so.
          void client.invalidateQueries({ queryKey: SYNC_STATUS_KEY });
        }}
        onClose={close}
      />
      <OwnerAccountDialog
        open={dialog === 'newCode'}
        title={t('security.newCode')}
        intro={t('security.newCodeHint')}
        confirmLabel={t('account.run')}
        onRun={(c) => commands.recoveryRegenerate<string>(c.email, c.password, c.code)}
        errorTextOf={(code) => (code === 'cloud_escrow_missing' ? t('security.newCodeKeyMissing') : null)}
        onDone={(code) => setNewCode(code)}
        onClose={close}
      />
      <NewCodeDialog
        code={newCode}
        whenOpenerGone={() => document.querySelector<HTMLElement>('button[data-new-code]')}
        onClose={() => {
          setNewCode(null);
          void reload();
        }}
      />
      <OwnerAccountDialog
        open={dialog === 'log'}
        title={t('security.logTitle')}
        confirmLabel={t('security.logShow')}
        onRun={(c) => commands.escrowLog<unknown>(c.email, c.password, c.code)}
        onDone={(answer) => {
          setEvents(eventsOf(answer));
          void client.invalidateQueries({ queryKey: SYNC_STATUS_KEY });
        }}
        onClose={close}
      />
    </section>
  );
}
