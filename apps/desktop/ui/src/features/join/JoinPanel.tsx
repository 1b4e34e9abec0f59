// Joining an existing clinic in place of first-run setup: by a full sync file
// from a flash drive, or through the cloud with the owner's account (and the
// recovery code, or the owner's key escrow without it). A cloud join shows
// its download; one that stopped early can be continued from here.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useEffect, useId, useRef, useState, type ReactNode, type Ref } from 'react';
import { useKeptText } from '../../lib/routing/setup_entry';
import { useTranslation } from 'react-i18next';
import { BOOTSTRAP_KEY } from '../../lib/session/bootstrap';
import { toAppError } from '../../lib/client/app_error';
import { commands } from '../../lib/client/command_client';
import { useErrorText } from '../../lib/i18n/hooks';
import { AccountFields } from '../../shared/account/AccountFields';
import { accountFormReady, CODE_ASKED } from '../../shared/account/useAccountForm';
import { INPUT_CLASS } from '../../shared/forms/FieldFrame';
import { PlainField } from '../../shared/forms/PlainField';
import { codeToSend } from '../../shared/forms/schemas/plain';
import { useFormat } from '../../shared/format/useFormat';
import { Badge } from '../../shared/ui/Badge';
import { Button } from '../../shared/ui/Button';
import { Callout } from '../../shared/ui/Callout';
import { useFocusAfter } from '../../shared/ui/focus_after';
import { RadioButtons } from '../../shared/ui/RadioButtons';
import { FileJoinProgress, JoinProgressPanel } from './JoinProgressPanel';
import { JoinPausedNotice } from './JoinPausedNotice';
import { codeSpent, joinOfflineText, nameRefused } from './join_failure';
import { joinInfoQuery, largePlanFigures, type JoinOutcome, type JoinPlan, type SyncFilePreview } from './join_types';
import { useFileJoinProgress, useJoinProgress } from './useJoinProgress';

type Way = 'file' | 'cloud';

const blank = (text: string) => text.trim() === '';

// `error`: the field's refusal, shown in place of its hint and marking it invalid.
function TextInput({
  label,
  hint,
  value,
  onChange,
  code = false,
  error = null,
  inputRef,
}: {
  label: ReactNode;
  hint: ReactNode;
  value: string;
  onChange: (value: string) => void;
  code?: boolean;
  error?: string | null;
  inputRef?: Ref<HTMLInputElement>;
}) {
  return (
    <PlainField label={label} hint={error ?? hint} hintTone={error ? 'danger' : undefined}>
      {(id, hintId) => (
        <input
          ref={inputRef}
          id={id}
          type="text"
          aria-invalid={error ? true : undefined}
          aria-describedby={hintId}
          className={`${INPUT_CLASS} ${code ? 'font-mono' : ''}`}
          dir={code ? 'ltr' : undefined}
          autoComplete="off"
          spellCheck={code ? false : undefined}
          value={value}
          onChange={(event) => onChange(event.target.value)}
        />
      )}
    </PlainField>
  );
}

function WayLabel({ title, hint }: { title: string; hint: string }) {
  return (
    <span className="flex flex-col gap-0.5 text-start">
      <span className="font-medium text-slate-900">{title}</span>
      <span className="text-xs text-slate-600">{hint}</span>
    </span>
  );
}

// `onRestore` leads to restoring a backup, offered when the picked file
// turns out to be no sync file (a backup is the usual mistake).
// `keepTyped`: the setup screen's history entry keeps the name and the way
// over a Reload.
export function JoinPanel({
  onBack,
  onRestore,
  keepTyped = false,
}: {
  onBack: () => void;
  onRestore?: () => void;
  keepTyped?: boolean;
}) {
  const { t } = useTranslation();
  const format = useFormat();
  const errorText = useErrorText();
  const client = useQueryClient();
  const info = useQuery(joinInfoQuery());
  const relay = info.data?.relay;

  const [way, setWay] = useKeptText<Way>('joinWay', 'file', keepTyped);
  const [deviceName, setDeviceName] = useKeptText<string>('joinDeviceName', '', keepTyped);
  const [recoveryCode, setRecoveryCode] = useState('');
  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  const [totp, setTotp] = useState('');
  const [totpShown, setTotpShown] = useState(false);
  const [totpAsked, setTotpAsked] = useState(0);
  const [totpSpent, setTotpSpent] = useState(false);
  const [preview, setPreview] = useState<SyncFilePreview | null>(null);
  const [busy, setBusy] = useState(false);
  const [reading, setReading] = useState(false);
  const [applying, setApplying] = useState(false);
  const [running, setRunning] = useState(false);
  const [plan, setPlan] = useState<JoinPlan | null>(null);
  const [paused, setPaused] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [nameError, setNameError] = useState<string | null>(null);
  const nameField = useRef<HTMLInputElement>(null);
  const focusName = useFocusAfter(nameError);
  const [notSyncFile, setNotSyncFile] = useState(false);
  const heading = useRef<HTMLHeadingElement>(null);
  const chooseFile = useRef<HTMLDivElement>(null);
  // A refused join leaves its button disabled: the focus goes to choosing the
  // file again when the pick was used up, or to the name that was refused.
  const focusNext = useFocusAfter(error);
  const formId = useId();
  const progress = useJoinProgress(running);
  // The panel replaced the setup step whose link had the focus.
  useEffect(() => heading.current?.focus(), []);
  const fileProgress = useFileJoinProgress(applying);

  const codeOptional = way === 'cloud' && relay === 'supabase';
  const complete =
    (codeOptional || !blank(recoveryCode)) &&
    !blank(deviceName) &&
    (way !== 'cloud' || accountFormReady(email, password));
  const joinDisabled = busy || !complete || (way === 'file' && !preview?.full) || (way === 'cloud' && relay === 'none');

  const joined = () => client.invalidateQueries({ queryKey: BOOTSTRAP_KEY });

  // The shared text of "no file chosen" speaks of a backup; here it is the sync file.
  // A code that does not open the file may be older than a new recovery code.
  const failureText = (failure: unknown, button: string) => {
    const code = toAppError(failure).code;
    if (code === 'backup_none_chosen') return t('join.noneChosen');
    if (code === 'recovery_mismatch' && way === 'file') return t('join.codeMismatch');
    return joinOfflineText(t, failure, button) ?? errorText(failure);
  };

  // `button`: the label of the button that takes the action up again.
  const guarded = async (action: () => Promise<void>, button = t('join.join')) => {
    setBusy(true);
    setError(null);
    setNameError(null);
    setNotSyncFile(false);
    try {
      await action();
    } catch (failure) {
      // A refused name is the name field's own message; the file and the code stay.
      if (nameRefused(failure)) {
        setNameError(errorText(failure));
        focusName(() => nameField.current);
        return;
      }
      setError(failureText(failure, button));
      if (toAppError(failure).code === 'sync_not_file') setNotSyncFile(true);
      if (CODE_ASKED.has(toAppError(failure).code)) {
        setTotpShown(true);
        setTotpAsked((count) => count + 1);
      }
    } finally {
      setBusy(false);
    }
  };

  const pickFile = () =>
    guarded(async () => {
      setReading(true);
      try {
        setPreview(await commands.joinFilePick<SyncFilePreview | null>(t('join.pickFile')));
      } finally {
        setReading(false);
      }
    });

  // A failed apply has used up the pick on the native side (a second try
  // would find no file): the preview goes and the file is asked for again.
  const applyFile = () =>
    guarded(async () => {
      setApplying(true);
      try {
        await commands.joinFileApply(codeToSend(recoveryCode), deviceName);
      } catch (failure) {
        // The name is checked before the file is taken: a refused name leaves the pick.
        if (!nameRefused(failure)) {
          setPreview(null);
          focusNext(() => chooseFile.current?.querySelector('button'));
        }
        throw failure;
      } finally {
        setApplying(false);
      }
      await joined();
    });
  const fileAgain = way === 'file' && preview === null && error !== null;

  // The sign-in takes the one-time code once: after a failure that came later
  // (or the large estimate) the field is emptied and asks for the new code;
  // after a failure it takes the focus as well.
  const spendCode = (ask: boolean) => {
    setTotp('');
    setTotpSpent(true);
    setTotpShown(true);
    if (ask) setTotpAsked((count) => count + 1);
  };

  const cloudJoin = (proceedLarge: boolean) =>
    guarded(async () => {
      setPlan(null);
      setPaused(false);
      setRunning(true);
      setTotpSpent(false);
      const sentCode = !blank(totp);
      try {
        const outcome = await commands.joinCloud<JoinOutcome>(
          email,
          password,
          codeToSend(recoveryCode),
          totp,
          deviceName,
          proceedLarge,
        );
        if (outcome.status === 'large') {
          setPlan(outcome.plan);
          if (sentCode) spendCode(false);
        } else if (outcome.status === 'interrupted') setPaused(true);
        else await joined();
      } catch (failure) {
        if (sentCode && codeSpent(failure)) spendCode(true);
        throw failure;
      } finally {
        setRunning(false);
      }
    });

  const resume = () =>
    guarded(async () => {
      setPaused(false);
      setRunning(true);
      try {
        const outcome = await commands.joinResume<JoinOutcome>();
        if (outcome.status === 'joined') await joined();
        else setPaused(true);
      } finally {
        setRunning(false);
      }
    }, t('join.progress.resume'));

  const stop = () => {
    commands.joinCancel().catch(() => undefined);
  };

  const figures = plan ? largePlanFigures(plan) : null;
  const join = () => void (way === 'file' ? applyFile() : cloudJoin(false));

  return (
    <div data-panel="join" className="flex flex-col gap-5">
      <div className="rounded-lg border border-slate-200 bg-white p-4">
        <h2 ref={heading} tabIndex={-1} className="text-lg font-semibold text-slate-900">
          {t('join.title')}
        </h2>
        <p className="mt-1 text-sm text-slate-600">{t('join.hint')}</p>
      </div>

      <RadioButtons<Way>
        value={way}
        onChange={setWay}
        aria-label={t('join.title')}
        className="grid grid-cols-1 gap-3 min-[40rem]:grid-cols-2"
        optionClassName={(checked) =>
          `rounded-lg border-2 p-3 ${checked ? 'border-[#1f5f8b] bg-sky-50' : 'border-slate-200 bg-white hover:border-slate-300'}`
        }
        options={[
          { value: 'file', label: <WayLabel title={t('join.how.file')} hint={t('join.how.fileHint')} /> },
          { value: 'cloud', label: <WayLabel title={t('join.how.cloud')} hint={t('join.how.cloudHint')} /> },
        ]}
      />

      {/* A form, so that Enter in any of its fields joins as the button does. */}
      <form
        autoComplete="off"
        id={formId}
        className="flex flex-col gap-5"
        onSubmit={(event) => {
          event.preventDefault();
          if (!joinDisabled) join();
        }}
      >
        <TextInput
          label={t('join.deviceName')}
          hint={t('join.deviceNameHint')}
          value={deviceName}
          onChange={(typed) => {
            setDeviceName(typed);
            setNameError(null);
          }}
          error={nameError}
          inputRef={nameField}
        />
        <TextInput
          code
          label={t(codeOptional ? 'join.codeOptional' : 'join.code')}
          hint={t(codeOptional ? 'join.codeOptionalHint' : 'join.codeHint')}
          value={recoveryCode}
          onChange={setRecoveryCode}
        />

        {way === 'file' && (
          <div className="flex flex-col gap-3">
            <div ref={chooseFile}>
              <Button variant="secondary" disabled={busy} onClick={() => void pickFile()}>
                {t('join.chooseFile')}
              </Button>
            </div>
            {preview && (
              <Callout tone="info">
                <p className="flex flex-wrap items-center gap-2">
                  <span>
                    {t('join.fileInfo', {
                      file: preview.fileName,
                      from: preview.senderName ?? '?',
                      rows: format.number(preview.rows),
                    })}
                  </span>
                  {!preview.full && <Badge tone="warning">{t('join.notFull')}</Badge>}
                </p>
              </Callout>
            )}
            {preview && !preview.full && <Callout tone="warning">{t('join.needFull')}</Callout>}
            {applying && <FileJoinProgress progress={fileProgress} />}
          </div>
        )}

        {way === 'cloud' && relay === 'none' && <Callout tone="warning">{t('join.cloudMissing')}</Callout>}
        {way === 'cloud' && relay !== undefined && relay !== 'none' && (
          <div className="flex flex-col gap-3" data-join-cloud="">
            <Callout tone="info">{t('join.cloudReady')}</Callout>
            {relay === 'supabase' && (
              <>
                <p className="text-sm text-slate-600">{t('join.cloudLogin')}</p>
                <AccountFields
                  values={{
                    email,
                    password,
                    code: totp,
                    codeShown: totpShown,
                    codeAsked: totpAsked,
                    setEmail,
                    setPassword,
                    setCode: setTotp,
                  }}
                  labels={{
                    email: t('join.email'),
                    password: t('join.password'),
                    code: t('join.totp'),
                    codeHint: totpSpent && blank(totp) ? t('join.totpSpent') : undefined,
                  }}
                />
              </>
            )}
          </div>
        )}
      </form>

      {running && <JoinProgressPanel progress={progress} onStop={stop} />}
      {paused && !running && <JoinPausedNotice busy={busy} onResume={() => void resume()} />}

      {plan && figures && (
        <Callout tone="warning">
          <div data-join-large="" className="flex flex-col gap-3">
            <p className="font-semibold">{t('join.large.title')}</p>
            <p>{t('join.large.body', { minutes: format.number(figures.minutes), mb: format.number(figures.mb) })}</p>
            <div className="flex flex-wrap gap-2">
              <Button
                onClick={() => {
                  setPlan(null);
                  setWay('file');
                }}
              >
                {t('join.large.file')}
              </Button>
              <Button variant="secondary" disabled={busy} onClick={() => void cloudJoin(true)}>
                {t('join.large.anyway')}
              </Button>
            </div>
          </div>
        </Callout>
      )}

      {error && (
        <div tabIndex={-1} data-join-error="">
          <Callout tone="danger">
            {error}
            {fileAgain && ` ${t('join.fileAgain')}`}
            {notSyncFile && (
              <span className="mt-2 flex flex-wrap items-center gap-x-2">
                <span>{t('join.backupPicked')}</span>
                {onRestore && (
                  <Button variant="link" onClick={onRestore}>
                    {t('backup.restore.fromBackup')}
                  </Button>
                )}
              </span>
            )}
          </Callout>
        </div>
      )}

      <div className="flex items-center justify-between gap-3 border-t border-slate-200 pt-4">
        <Button variant="ghost" disabled={busy} onClick={onBack}>
          {t('common.back')}
        </Button>
        <Button type="submit" form={formId} large busy={busy} disabled={joinDisabled}>
          {t(reading ? 'join.reading' : busy ? 'join.joining' : 'join.join')}
        </Button>
      </div>
    </div>
  );
}
