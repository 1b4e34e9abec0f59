// File numbers: which computer of the clinic gives out new patient file
// numbers, the next number and the hand-over round, and for the owner the
// ways to move that role: accept a hand-off addressed here, hand it on,
// cancel one started here, or take it over when the numbering computer is
// lost. Every action answers the overview, which shows at once.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useId, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { commands } from '../../lib/client/command_client';
import { useNativeEvent } from '../../lib/cache/status_queries';
import { useErrorText } from '../../lib/i18n/hooks';
import { textWithNames } from '../../lib/i18n/text_with_names';
import { useSignedInUser } from '../../lib/session/SessionProvider';
import { useToast } from '../../lib/toast/ToastProvider';
import { INPUT_CLASS } from '../../shared/forms/FieldFrame';
import { PlainField } from '../../shared/forms/PlainField';
import { useFormat } from '../../shared/format/useFormat';
import { Badge } from '../../shared/ui/Badge';
import { Button } from '../../shared/ui/Button';
import { Callout } from '../../shared/ui/Callout';
import { ConfirmDialog } from '../../shared/ui/ConfirmDialog';
import { LoadingIndicator } from '../../shared/ui/LoadingIndicator';
import { ModalDialog } from '../../shared/ui/ModalDialog';
import { PageHeader } from '../../shared/ui/PageHeader';
import { headingOf, refocusIfLost, useFocusAfter } from '../../shared/ui/focus_after';
import {
  derive,
  deviceLabel,
  ISSUER_OVERVIEW_KEY,
  issuerOverviewQuery,
  seenOrJoined,
  takeoverStart,
  type IssuerDevice,
  type IssuerOverview,
} from './issuer_overview';
import { RestoredNotice } from './RestoredNotice';

// A card without a title is no region of its own (the page has one "Now").
function Card({ title, hint, name, children }: { title?: string; hint?: string; name: string; children?: ReactNode }) {
  const id = useId();
  if (title === undefined)
    return (
      <div data-card={name} className="flex flex-col gap-3 rounded-lg border border-slate-200 bg-white p-4">
        {children}
      </div>
    );
  return (
    <section
      aria-labelledby={id}
      data-card={name}
      className="flex flex-col gap-3 rounded-lg border border-slate-200 bg-white p-4"
    >
      <h2 id={id} className="text-lg font-semibold text-slate-900">
        {title}
      </h2>
      {hint && <p className="text-sm text-slate-600">{hint}</p>}
      {children}
    </section>
  );
}

const nameOr = (device: IssuerDevice | undefined, fallback: string) => device?.name || fallback;

function TakeoverDialog({
  overview,
  onClose,
  onTakeOver,
}: {
  overview: IssuerOverview;
  onClose: () => void;
  // Resolves to the text of a refused secret, which keeps the dialog open.
  onTakeOver: (secret: string, withoutCloud: boolean) => Promise<string | null>;
}) {
  const { t } = useTranslation();
  const [secret, setSecret] = useState('');
  const [refused, setRefused] = useState<string | null>(null);
  const field = useRef<HTMLInputElement>(null);
  const [withoutCloud, setWithoutCloud] = useState(false);
  const [busy, setBusy] = useState(false);
  const formId = useId();
  const ready = secret !== '' && (overview.cloudAvailable || withoutCloud);
  const run = async () => {
    if (busy || !ready) return;
    setBusy(true);
    setRefused(null);
    let wrongSecret: string | null = null;
    try {
      wrongSecret = await onTakeOver(secret, overview.cloudAvailable ? false : withoutCloud);
    } finally {
      setBusy(false);
    }
    if (wrongSecret === null) {
      onClose();
      return;
    }
    setRefused(wrongSecret);
    window.setTimeout(() => field.current?.focus(), 0);
  };
  return (
    <ModalDialog
      open
      busy={busy}
      onClose={onClose}
      title={t('issuer.takeoverTitle')}
      footer={
        <>
          <Button variant="ghost" disabled={busy} onClick={onClose}>
            {t('common.cancel')}
          </Button>
          <Button type="submit" form={formId} busy={busy} disabled={busy || !ready}>
            {t('issuer.takeover')}
          </Button>
        </>
      }
    >
      {/* A form, so that Enter in the secret field takes over as the button does. */}
      <form
        autoComplete="off"
        id={formId}
        className="flex flex-col gap-4"
        onSubmit={(event) => {
          event.preventDefault();
          void run();
        }}
      >
        <p className="text-sm text-slate-700">{t('issuer.takeoverAsk')}</p>
        <PlainField
          label={t('issuer.ownerSecret')}
          hint={
            refused && (
              <span role="alert" className="text-sm text-red-700">
                {refused}
              </span>
            )
          }
        >
          {(id, hintId) => (
            <input
              id={id}
              ref={field}
              type="password"
              autoComplete="off"
              aria-invalid={refused !== null}
              aria-describedby={hintId}
              className={INPUT_CLASS}
              value={secret}
              onChange={(event) => {
                setSecret(event.target.value);
                setRefused(null);
              }}
            />
          )}
        </PlainField>
        {!overview.cloudAvailable && (
          <label className="flex items-start gap-2 text-sm text-slate-800">
            <input
              type="checkbox"
              className="mt-1"
              checked={withoutCloud}
              onChange={(event) => setWithoutCloud(event.target.checked)}
            />
            {/* The numbering with this computer's own former identity: no other computer has a newer sync file. */}
            <span>{t(overview.restoredFrom?.numbering ? 'issuer.withoutCloudRestored' : 'issuer.withoutCloud')}</span>
          </label>
        )}
      </form>
    </ModalDialog>
  );
}

// The owner's new name for one computer, in place of its name in the list.
function RenameForm({
  device,
  onSave,
  onCancel,
}: {
  device: IssuerDevice;
  // Resolves to the refusal's text, which keeps the form open.
  onSave: (name: string) => Promise<string | null>;
  onCancel: () => void;
}) {
  const { t } = useTranslation();
  const [name, setName] = useState(device.name ?? '');
  const [refused, setRefused] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const field = useRef<HTMLInputElement>(null);
  const errorId = useId();
  return (
    <form
      className="flex flex-wrap items-end gap-2"
      autoComplete="off"
      // Escape leaves the name as it was, as the cancel button does.
      onKeyDown={(event) => {
        if (event.key !== 'Escape' || busy) return;
        event.preventDefault();
        onCancel();
      }}
      onSubmit={(event) => {
        event.preventDefault();
        if (busy || name.trim() === '') return;
        setBusy(true);
        void onSave(name).then((text) => {
          setBusy(false);
          setRefused(text);
          if (text !== null) field.current?.focus();
        });
      }}
    >
      <PlainField label={t('issuer.newName', { name: deviceLabel(device) })}>
        {(id) => (
          <input
            id={id}
            ref={field}
            autoFocus
            autoComplete="off"
            className={INPUT_CLASS}
            value={name}
            aria-invalid={refused !== null || undefined}
            aria-describedby={refused !== null ? errorId : undefined}
            onChange={(event) => {
              setName(event.target.value);
              setRefused(null);
            }}
          />
        )}
      </PlainField>
      <Button type="submit" busy={busy} disabled={busy || name.trim() === ''}>
        {t('issuer.saveName')}
      </Button>
      <Button variant="ghost" disabled={busy} onClick={onCancel}>
        {t('common.cancel')}
      </Button>
      {refused !== null && (
        <p id={errorId} role="alert" className="basis-full text-sm text-red-700">
          {refused}
        </p>
      )}
    </form>
  );
}

export function IssuerScreen() {
  const { t } = useTranslation();
  const format = useFormat();
  const errorText = useErrorText();
  const notify = useToast();
  const client = useQueryClient();
  const user = useSignedInUser();
  const query = useQuery(issuerOverviewQuery());
  // While a hand-off is pending, each sync run may bring its acceptance.
  const handoffPending = Boolean(query.data?.status.handoffToDeviceId);
  useNativeEvent('sync-status', () => void client.invalidateQueries({ queryKey: ISSUER_OVERVIEW_KEY }), handoffPending);
  const [askingCancel, setAskingCancel] = useState(false);
  const [target, setTarget] = useState('');
  const [confirming, setConfirming] = useState(false);
  const [takingOver, setTakingOver] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [renaming, setRenaming] = useState<string | null>(null);
  // The computer renamed just now: its button, back in the list, takes the focus.
  const focusAfterRename = useFocusAfter(renaming);
  const screenRoot = useRef<HTMLDivElement>(null);

  const overview = query.data;
  if (!overview) return <LoadingIndicator />;
  const { status } = overview;
  const { issuer, target: handoffTarget, incoming, pending, others } = derive(overview);
  const owner = user.isOwner;

  const act = async (run: () => Promise<IssuerOverview>, notice?: string) => {
    setError(null);
    setBusy(true);
    try {
      const answer = await run();
      client.setQueryData(ISSUER_OVERVIEW_KEY, answer);
      void client.invalidateQueries();
      if (notice) notify(notice);
      // The card whose button was pressed may be gone with the new state.
      refocusIfLost(() => headingOf(screenRoot.current));
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setBusy(false);
    }
  };

  // A wrong secret stays in the dialog, on its field; any other refusal
  // closes it into the page's banner.
  const takeOver = async (secret: string, withoutCloud: boolean): Promise<string | null> => {
    let wrongSecret: string | null = null;
    await act(
      () =>
        commands.issuerTakeover<IssuerOverview>(secret, withoutCloud).catch((failure: unknown) => {
          // Only the owner's secret was asked: the refusal names no username.
          if ((failure as { code?: unknown } | null)?.code === 'bad_credentials') wrongSecret = t('issuer.wrongSecret');
          throw failure;
        }),
      t('issuer.tookOver'),
    );
    if (wrongSecret !== null) setError(null);
    return wrongSecret;
  };

  // Withdrawing the hand-off: the program first asks the cloud whether the
  // target accepted; when it cannot tell, the owner is asked to confirm.
  const cancelHandoff = async (confirmUnchecked: boolean) => {
    setAskingCancel(false);
    setError(null);
    setBusy(true);
    try {
      const answer = await commands.issuerHandoffCancel<IssuerOverview>(confirmUnchecked);
      client.setQueryData(ISSUER_OVERVIEW_KEY, answer);
      void client.invalidateQueries();
      refocusIfLost(() => headingOf(screenRoot.current));
    } catch (failure) {
      const code = (failure as { code?: unknown } | null)?.code;
      if (code === 'handoff_cancel_unchecked') setAskingCancel(true);
      else {
        setError(errorText(failure));
        // An acceptance that arrived changes what the screen shows.
        if (code === 'handoff_accepted') void client.invalidateQueries({ queryKey: ISSUER_OVERVIEW_KEY });
      }
    } finally {
      setBusy(false);
    }
  };

  // The rename form of a computer closed, saved or not: the focus goes back to its row's button.
  const backToRenameButton = (device: IssuerDevice) =>
    focusAfterRename(() => screenRoot.current?.querySelector<HTMLElement>(`[data-rename="${device.id}"]`));

  // A refused name stays in its form, on its field.
  const rename = async (device: IssuerDevice, name: string): Promise<string | null> => {
    try {
      const answer = await commands.deviceRename<IssuerOverview>(device.id, name);
      client.setQueryData(ISSUER_OVERVIEW_KEY, answer);
      void client.invalidateQueries();
      backToRenameButton(device);
      setRenaming(null);
      notify(t('issuer.renamed'));
      return null;
    } catch (failure) {
      return errorText(failure);
    }
  };

  const chosen = others.find((device) => device.id === target);
  // After a restore the numbering may still sit with this computer's former
  // identity, which carries this computer's own name.
  const issuerName = issuer?.isFormerThisDevice ? t('issuer.formerBadge') : nameOr(issuer, '?');
  const targetName = nameOr(handoffTarget, '?');
  // This computer handed the role on and waits: it neither gives out numbers
  // nor has another computer taken them yet.
  const handingOff = pending && !incoming && issuer?.isThisDevice === true;
  const handingOffText = textWithNames(t, 'issuer.handingOff', {
    name: handoffTarget ? deviceLabel(handoffTarget) : '?',
  });
  // This computer is running now: no time is said of it.
  const lastSeen = (device: IssuerDevice) => {
    const known = device.isThisDevice ? null : seenOrJoined(device);
    return known && t(known.joined ? 'issuer.joinedOn' : 'issuer.lastSeen', { when: format.dateTime(known.at) });
  };
  // The computer a restore turned this row's identity into, on any computer.
  const becameOf = (device: IssuerDevice) =>
    device.status === 'discarded' && !device.isFormerThisDevice && device.restoredAs
      ? overview.devices.find((other) => other.id === device.restoredAs)
      : undefined;
  // An identity no longer in use, named by the computer a restore turned it into when there is one.
  const discardedBadge = (device: IssuerDevice) => {
    if (device.status !== 'discarded' || device.isFormerThisDevice) return null;
    const became = becameOf(device);
    return became ? (
      <Badge tone="warning">
        {/* One run of text, not a flex item for each part of it. */}
        <span>{textWithNames(t, 'issuer.formerOfBadge', { name: deviceLabel(became) })}</span>
      </Badge>
    ) : (
      <Badge>{t('issuer.discardedBadge')}</Badge>
    );
  };
  // What tells a row from another of the same name: its own state, else when
  // it was last seen.
  const rowState = (device: IssuerDevice): string | null => {
    const became = becameOf(device);
    if (device.isThisDevice) return t('sync.thisDevice');
    if (device.isFormerThisDevice) return t('issuer.formerBadge');
    if (became) return t('issuer.formerOfBadge', { name: deviceLabel(became) });
    if (device.status === 'revoked') return t('issuer.revokedBadge');
    if (device.status === 'discarded') return t('issuer.discardedBadge');
    return lastSeen(device) || null;
  };
  const renameName = (device: IssuerDevice) => {
    const state = rowState(device);
    return state === null
      ? t('issuer.renameOf', { name: deviceLabel(device) })
      : t('issuer.renameOfIn', { name: deviceLabel(device), state });
  };
  // A computer that was set up and then started over stays listed: when it
  // was last seen tells it from the one in use.
  const optionText = (device: IssuerDevice) => {
    const seen = lastSeen(device);
    return seen === null ? deviceLabel(device) : `${deviceLabel(device)} (${seen})`;
  };

  return (
    <div ref={screenRoot} className="flex flex-col gap-5" data-screen="issuer">
      <PageHeader title={t('issuer.pageTitle')} description={t('issuer.pageHint')} />
      {error && <Callout tone="danger">{error}</Callout>}
      <RestoredNotice
        restored={overview.restoredFrom}
        cloud={overview.cloudAvailable}
        onTakeOver={() => setTakingOver(true)}
      />

      <Card title={t('issuer.now')} name="now">
        <p className="flex flex-wrap items-center gap-2">
          {handingOff ? (
            <Badge tone="warning">{handingOffText}</Badge>
          ) : (
            <>
              <Badge tone={status.isIssuer ? 'primary' : 'neutral'}>
                {t(status.isIssuer ? 'issuer.thisIsIssuer' : 'issuer.thisIsNot')}
              </Badge>
              <span>{textWithNames(t, 'issuer.issuerIs', { name: issuerName })}</span>
            </>
          )}
        </p>
        <p>{t('issuer.nextNumber', { n: format.plain(status.next), epoch: format.number(status.epoch) })}</p>
        {handoffTarget && (
          <Callout tone="warning">
            {incoming
              ? textWithNames(t, 'issuer.incoming', { name: issuerName })
              : textWithNames(t, 'issuer.pendingTo', { name: targetName })}
          </Callout>
        )}
      </Card>

      {!owner && <Callout tone="info">{t('issuer.ownerOnly')}</Callout>}

      {owner && incoming && (
        <Card title={t('issuer.acceptTitle')} hint={t('issuer.acceptHint')} name="accept">
          <div>
            <Button
              busy={busy}
              disabled={busy}
              onClick={() => void act(() => commands.issuerHandoffAccept<IssuerOverview>(), t('issuer.accepted'))}
            >
              {t('issuer.accept')}
            </Button>
          </div>
        </Card>
      )}

      {owner && status.isIssuer && (
        <Card title={t('issuer.handoffTitle')} hint={t('issuer.handoffHint')} name="handoff">
          {others.length === 0 ? (
            <Callout tone="info">{t('issuer.noOtherDevice')}</Callout>
          ) : (
            <div className="flex flex-wrap items-end gap-3">
              <PlainField label={t('issuer.target')}>
                {(id) => (
                  <select
                    id={id}
                    className={INPUT_CLASS}
                    value={target}
                    onChange={(event) => setTarget(event.target.value)}
                  >
                    <option value="">—</option>
                    {others.map((device) => (
                      <option key={device.id} value={device.id}>
                        {optionText(device)}
                      </option>
                    ))}
                  </select>
                )}
              </PlainField>
              <Button disabled={!chosen || busy} onClick={() => setConfirming(true)}>
                {t('issuer.handoffStart')}
              </Button>
            </div>
          )}
        </Card>
      )}

      {owner && !status.isIssuer && !pending && (
        <Card
          title={t('issuer.takeoverTitle')}
          hint={t('issuer.takeoverHint', { gap: format.number(overview.takeoverGap) })}
          name="takeover"
        >
          <Callout tone="warning">
            {t('issuer.takeoverWarn', {
              highest: overview.highestNumberSeen === null ? '—' : format.plain(overview.highestNumberSeen),
              start: format.plain(takeoverStart(overview)),
            })}
          </Callout>
          <div>
            <Button variant="secondary" disabled={busy} onClick={() => setTakingOver(true)}>
              {t('issuer.takeover')}
            </Button>
          </div>
        </Card>
      )}

      {owner && pending && !incoming && (
        <Card name="waiting">
          <p>{textWithNames(t, 'issuer.waitingFor', { name: targetName })}</p>
          {issuer?.isThisDevice && (
            <div>
              <Button variant="secondary" busy={busy} disabled={busy} onClick={() => void cancelHandoff(false)}>
                {t('issuer.cancelHandoff')}
              </Button>
            </div>
          )}
        </Card>
      )}

      <Card title={t('issuer.devices')} name="devices">
        <ul className="flex flex-col gap-2">
          {overview.devices.map((device) => (
            <li key={device.id} className="flex flex-wrap items-center gap-2">
              {renaming === device.id ? (
                <RenameForm
                  device={device}
                  onSave={(name) => rename(device, name)}
                  onCancel={() => {
                    backToRenameButton(device);
                    setRenaming(null);
                  }}
                />
              ) : (
                /* A name typed in both scripts ("Room ٣") keeps its own order. */
                <bdi>{deviceLabel(device)}</bdi>
              )}
              {device.isThisDevice && <Badge>{t('sync.thisDevice')}</Badge>}
              {device.isFormerThisDevice && <Badge tone="warning">{t('issuer.formerBadge')}</Badge>}
              {device.status === 'revoked' && <Badge tone="danger">{t('issuer.revokedBadge')}</Badge>}
              {discardedBadge(device)}
              {device.id === status.issuerDeviceId &&
                (handingOff ? (
                  <Badge tone="warning">{handingOffText}</Badge>
                ) : (
                  <Badge tone="primary">{t('issuer.issuerBadge')}</Badge>
                ))}
              {lastSeen(device) && <span className="text-sm text-slate-600">{lastSeen(device)}</span>}
              {owner && renaming !== device.id && (
                <Button
                  variant="link"
                  data-rename={device.id}
                  aria-label={renameName(device)}
                  onClick={() => setRenaming(device.id)}
                >
                  {t('issuer.rename')}
                </Button>
              )}
            </li>
          ))}
        </ul>
      </Card>

      <ConfirmDialog
        open={confirming}
        message={textWithNames(t, 'issuer.handoffConfirm', { name: chosen?.name ?? '' })}
        confirmLabel={t('issuer.handoffStart')}
        danger
        onCancel={() => setConfirming(false)}
        onConfirm={() => {
          setConfirming(false);
          if (chosen)
            void act(() => commands.issuerHandoffBegin<IssuerOverview>(chosen.id), t('issuer.handoffStarted'));
        }}
      />
      <ConfirmDialog
        open={askingCancel}
        message={textWithNames(t, 'issuer.cancelUnchecked', { name: targetName })}
        confirmLabel={t('issuer.cancelAnyway')}
        danger
        onCancel={() => setAskingCancel(false)}
        onConfirm={() => void cancelHandoff(true)}
      />
      {takingOver && <TakeoverDialog overview={overview} onClose={() => setTakingOver(false)} onTakeOver={takeOver} />}
    </div>
  );
}
