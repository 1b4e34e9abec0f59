// Restoring the clinic's data from a backup file: choose the file, open it
// (with the recovery code or the owner's account when it belongs to another
// installation), read its summary, merge it or replace everything behind the
// typed clinic name, then show the merge's counts or restart to finish a
// replace.
import { useQueryClient } from '@tanstack/react-query';
import { useEffect, useId, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useKeptText } from '../../lib/routing/setup_entry';
import { useBootstrap } from '../../lib/session/bootstrap';
import { useJobProgress } from '../../lib/cache/status_queries';
import { toAppError } from '../../lib/client/app_error';
import { commands } from '../../lib/client/command_client';
import { useErrorText } from '../../lib/i18n/hooks';
import { AccountForm } from '../../shared/account/AccountForm';
import { useAccountForm } from '../../shared/account/useAccountForm';
import { useFormat } from '../../shared/format/useFormat';
import { PlainField } from '../../shared/forms/PlainField';
import { codeToSend } from '../../shared/forms/schemas/plain';
import { Button } from '../../shared/ui/Button';
import { Callout } from '../../shared/ui/Callout';
import { refocusIfLost, useFocusAfter } from '../../shared/ui/focus_after';
import { Ltr } from '../../shared/ui/Ltr';
import { Card } from './Card';
import {
  RESTART_DELAY_MS,
  SUMMARY_TABLES,
  type RestoreInspection,
  type RestoreMode,
  type RestoreOutcome,
} from './restore';

const INPUT = 'rounded-md border border-slate-300 bg-white px-2 py-1.5 text-sm text-slate-900';

// `keepTyped`: the setup screen's history entry keeps the computer's name
// over a Reload.
export function RestorePanel({
  fresh = false,
  owner = true,
  keepTyped = false,
}: {
  fresh?: boolean;
  owner?: boolean;
  keepTyped?: boolean;
}) {
  const { t } = useTranslation();
  const format = useFormat();
  const errorText = useErrorText();
  const client = useQueryClient();
  const { data: bootstrap } = useBootstrap();
  const progress = useJobProgress('restore');
  const [inspection, setInspection] = useState<RestoreInspection | null>(null);
  const [code, setCode] = useState('');
  const [mode, setMode] = useState<RestoreMode>('merge');
  const [confirmation, setConfirmation] = useState('');
  // A new computer is named here, as a joining one is.
  const [deviceName, setDeviceName] = useKeptText<string>('restoreDeviceName', '', keepTyped);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // A wrong recovery code is said under its field, which keeps the focus.
  const [codeError, setCodeError] = useState<string | null>(null);
  const codeField = useRef<HTMLInputElement>(null);
  const codeErrorId = useId();
  const [outcome, setOutcome] = useState<RestoreOutcome | null>(null);
  const [accountMode, setAccountMode] = useState(false);
  const account = useAccountForm();
  // Progress counts only for the restore that is running now.
  const [progressFloor, setProgressFloor] = useState<readonly [number, number] | undefined>(undefined);
  const restart = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(restart.current), []);
  // The outcome takes away the restore button that had the focus: the
  // panel's heading, right above the outcome's banner, takes it.
  const area = useRef<HTMLDivElement>(null);
  const focusNext = useFocusAfter(outcome);
  // An opened backup's summary takes the place of the form that opened it:
  // the heading above the summary, the file's name, takes the focus.
  const focusSummary = useFocusAfter(inspection);
  const summaryHeading = () => {
    const heading = area.current?.querySelector<HTMLElement>('[data-summary-heading]') ?? null;
    heading?.setAttribute('tabindex', '-1');
    return heading;
  };
  const panelHeading = () => {
    const heading = area.current?.closest('section')?.querySelector<HTMLElement>('h2') ?? null;
    heading?.setAttribute('tabindex', '-1');
    return heading;
  };

  // On the setup screen the panel takes the place of the button that opened
  // it: its heading takes the focus that would fall to the page.
  useEffect(() => {
    if (fresh) refocusIfLost(panelHeading);
  }, [fresh]);

  const clinicName = (bootstrap?.orgNameAr?.trim() || bootstrap?.orgNameEn?.trim() || '').trim();

  const run = async (action: () => Promise<void>) => {
    setBusy(true);
    setError(null);
    setCodeError(null);
    try {
      await action();
    } catch (failure) {
      if (toAppError(failure).code === 'backup_wrong_code') {
        setCodeError(errorText(failure));
        codeField.current?.focus();
      } else {
        setError(errorText(failure));
      }
    } finally {
      setBusy(false);
    }
  };

  const pick = () =>
    run(async () => {
      const answer = await commands.restorePick<RestoreInspection | null>(t('backup.restore.pickTitle'));
      if (answer === null) return;
      setInspection(answer);
      setOutcome(null);
      setMode(answer.sameOrg && !fresh ? 'merge' : 'replace');
    });

  const open = () =>
    run(async () => {
      const answer = await commands.restoreInspect<RestoreInspection>(codeToSend(code));
      if (answer.info) focusSummary(summaryHeading);
      setInspection(answer);
    });

  // The key released from the owner's account opens the backup; the answer
  // takes the place of the chosen file's state.
  const openWithAccount = async () => {
    const answer = await account.run((credentials) =>
      commands.restoreInspectOwner<RestoreInspection>(credentials.email, credentials.password, credentials.code),
    );
    if (!answer.ok) return;
    if (answer.value.info) focusSummary(summaryHeading);
    setInspection(answer.value);
  };

  const apply = () =>
    run(async () => {
      setProgressFloor(progress);
      const chosen: RestoreMode = fresh ? 'replace' : mode;
      const answer = await commands.restoreApply<RestoreOutcome>(
        chosen,
        chosen === 'replace' && !fresh ? confirmation : null,
        fresh ? deviceName : undefined,
      );
      focusNext(panelHeading);
      setOutcome(answer);
      void client.invalidateQueries();
      if (answer.restart) restart.current = setTimeout(() => void commands.appRestart(), RESTART_DELAY_MS);
    });

  const info = inspection?.info ?? null;
  const replacing = mode === 'replace' && !fresh;
  const canRestore =
    info !== null &&
    !busy &&
    (fresh ? deviceName.trim() !== '' : mode === 'replace' ? confirmation.trim() !== '' : inspection?.sameOrg === true);
  // Only a backup of this computer's own keeps its backup folder and schedule.
  const settingsFromDefaults = (fresh || mode === 'replace') && inspection?.ownComputer !== true;
  const shownProgress = busy && progress && progress !== progressFloor && progress[1] > 0 ? progress : undefined;

  return (
    <Card
      title={t('backup.restore.title')}
      hint={fresh ? t('backup.restore.freshHint') : t('backup.restore.hint')}
      name="restore"
    >
      <div ref={area} data-panel="restore" className="flex flex-col gap-4">
        {error && <Callout tone="danger">{error}</Callout>}
        {outcome?.restart && <Callout tone="success">{t('backup.restore.restarting')}</Callout>}
        {outcome?.merge && (
          <Callout tone="success">
            {t('backup.restore.mergeDone', {
              added: format.number(outcome.merge.added),
              updated: format.number(outcome.merge.updated),
              kept: format.number(outcome.merge.kept),
              blobs: format.number(outcome.merge.blobsCopied),
            })}
            {outcome.merge.conflicts > 0 && (
              <p className="mt-1">{t('backup.restore.conflicts', { n: format.number(outcome.merge.conflicts) })}</p>
            )}
          </Callout>
        )}
        {!outcome?.restart && (
          <div>
            <Button variant="secondary" onClick={() => void pick()} disabled={busy || account.busy}>
              {t('backup.restore.pick')}
            </Button>
          </div>
        )}
        {inspection && !outcome && (
          <div className="flex flex-col gap-4 border-t border-slate-200 pt-4">
            <h3 data-summary-heading="" className="font-medium text-slate-900">
              <Ltr>{inspection.fileName}</Ltr>
            </h3>
            {inspection.needsCode && !info && (
              <div className="flex flex-col gap-3">
                <Callout tone="info">
                  {t(accountMode ? 'backup.restore.needsAccount' : 'backup.restore.needsCode')}
                </Callout>
                {!accountMode ? (
                  // A form, so that Enter in the code's field opens the backup as the button does.
                  <form
                    autoComplete="off"
                    className="flex flex-wrap items-end gap-2"
                    data-restore-code=""
                    onSubmit={(event) => {
                      event.preventDefault();
                      if (!busy && code.trim() !== '') void open();
                    }}
                  >
                    <PlainField label={t('backup.restore.code')}>
                      {(id) => (
                        <input
                          autoComplete="off"
                          id={id}
                          ref={codeField}
                          dir="ltr"
                          className={`${INPUT} font-mono`}
                          placeholder="XXXX-XXXX-XXXX-XXXX-XXXX-XXXX"
                          value={code}
                          aria-invalid={codeError !== null || undefined}
                          aria-describedby={codeError !== null ? codeErrorId : undefined}
                          onChange={(event) => {
                            setCode(event.target.value);
                            setCodeError(null);
                          }}
                        />
                      )}
                    </PlainField>
                    <Button type="submit" disabled={busy || code.trim() === ''}>
                      {t('backup.restore.open')}
                    </Button>
                    {codeError !== null && (
                      <p id={codeErrorId} role="alert" className="basis-full text-sm text-red-700">
                        {codeError}
                      </p>
                    )}
                  </form>
                ) : (
                  <form
                    autoComplete="off"
                    className="flex flex-col gap-3"
                    data-restore-account=""
                    onSubmit={(event) => {
                      event.preventDefault();
                      if (account.ready && !account.busy) void openWithAccount();
                    }}
                  >
                    <p className="text-sm text-slate-600">{t('account.intro')}</p>
                    <AccountForm form={account} />
                    {account.error && <Callout tone="danger">{account.error}</Callout>}
                    <div>
                      <Button type="submit" busy={account.busy} disabled={account.busy || !account.ready}>
                        {t('backup.restore.accountOpen')}
                      </Button>
                    </div>
                  </form>
                )}
                <div>
                  <Button variant="link" onClick={() => setAccountMode((on) => !on)} disabled={account.busy}>
                    {accountMode ? t('account.useCode') : t('backup.restore.account')}
                  </Button>
                </div>
              </div>
            )}
            {info && (
              <>
                <dl className="grid grid-cols-[auto_1fr] gap-x-6 gap-y-1 text-sm" data-summary>
                  <dt className="text-slate-600">{t('backup.restore.madeAt')}</dt>
                  <dd>{format.dateTime(info.createdAt)}</dd>
                  <dt className="text-slate-600">{t('backup.restore.version')}</dt>
                  <dd>
                    <Ltr>{info.appVersion}</Ltr>
                  </dd>
                  {SUMMARY_TABLES.map((table) => (
                    <FragmentRow
                      key={table}
                      term={t(`backup.restore.counts.${table}`)}
                      value={format.number(info.counts[table] ?? 0)}
                    />
                  ))}
                  <FragmentRow term={t('backup.restore.attachments')} value={format.number(info.blobCount)} />
                </dl>
                {/* A form, so that Enter in the typed clinic name or the computer's name runs the
                    restore as its button does. */}
                <form
                  autoComplete="off"
                  noValidate
                  className="flex flex-col gap-4"
                  data-restore-run=""
                  onSubmit={(event) => {
                    event.preventDefault();
                    if (canRestore) void apply();
                  }}
                >
                  {info.needsMigration && <Callout tone="info">{t('backup.restore.olderSchema')}</Callout>}
                  {!fresh && (
                    <fieldset className="flex flex-col gap-2">
                      <legend className="mb-1 text-sm font-medium text-slate-800">{t('backup.restore.mode')}</legend>
                      <ModeOption
                        label={t('backup.restore.merge')}
                        hint={inspection.sameOrg ? t('backup.restore.mergeHint') : t('backup.restore.otherClinic')}
                        checked={mode === 'merge'}
                        disabled={!inspection.sameOrg}
                        onChoose={() => setMode('merge')}
                      />
                      {owner && (
                        <ModeOption
                          label={t('backup.restore.replace')}
                          hint={t('backup.restore.replaceHint')}
                          checked={mode === 'replace'}
                          danger
                          onChoose={() => setMode('replace')}
                        />
                      )}
                    </fieldset>
                  )}
                  {replacing && (
                    <>
                      <Callout tone="warning">{t('backup.restore.replaceWarning')}</Callout>
                      <PlainField label={t('backup.restore.typeName', { name: clinicName })}>
                        {(id) => (
                          <input
                            autoComplete="off"
                            id={id}
                            className={INPUT}
                            value={confirmation}
                            onChange={(event) => setConfirmation(event.target.value)}
                          />
                        )}
                      </PlainField>
                    </>
                  )}
                  {fresh && (
                    <PlainField label={t('backup.restore.deviceName')} hint={t('backup.restore.deviceNameHint')}>
                      {(id, hintId) => (
                        <input
                          id={id}
                          className={INPUT}
                          aria-describedby={hintId}
                          autoComplete="off"
                          value={deviceName}
                          onChange={(event) => setDeviceName(event.target.value)}
                        />
                      )}
                    </PlainField>
                  )}
                  {settingsFromDefaults && <Callout tone="info">{t('backup.restore.settingsFromDefaults')}</Callout>}
                  {shownProgress && (
                    <div className="flex flex-col gap-1">
                      <span id="restore-progress-label" className="text-sm text-slate-700">
                        {t('backup.restore.progress')}
                      </span>
                      <progress
                        aria-labelledby="restore-progress-label"
                        className="w-full"
                        value={shownProgress[0]}
                        max={shownProgress[1]}
                      />
                    </div>
                  )}
                  <div>
                    <Button variant={replacing ? 'danger' : 'primary'} busy={busy} disabled={!canRestore} type="submit">
                      {fresh
                        ? t('backup.restore.restoreHere')
                        : mode === 'replace'
                          ? t('backup.restore.replaceNow')
                          : t('backup.restore.mergeNow')}
                    </Button>
                  </div>
                </form>
              </>
            )}
          </div>
        )}
      </div>
    </Card>
  );
}

function FragmentRow({ term, value }: { term: string; value: string }) {
  return (
    <>
      <dt className="text-slate-600">{term}</dt>
      <dd>{value}</dd>
    </>
  );
}

function ModeOption({
  label,
  hint,
  checked,
  disabled = false,
  danger = false,
  onChoose,
}: {
  label: string;
  hint: string;
  checked: boolean;
  disabled?: boolean;
  danger?: boolean;
  onChoose: () => void;
}) {
  const hintId = useId();
  return (
    <label className={`flex items-start gap-2 text-sm ${disabled ? 'text-slate-500' : 'text-slate-900'}`}>
      <input
        type="radio"
        name="restore-mode"
        className="mt-1"
        checked={checked}
        disabled={disabled}
        aria-describedby={hintId}
        onChange={onChoose}
      />
      <span>
        <span className={danger ? 'font-medium text-red-700' : 'font-medium'}>{label}</span>
        <span id={hintId} className="block text-slate-600">
          {hint}
        </span>
      </span>
    </label>
  );
}
