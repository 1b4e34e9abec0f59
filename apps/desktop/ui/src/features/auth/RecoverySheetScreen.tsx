// The last step of first-run setup: the owner sees the recovery code as a
// printable sheet, prints or saves it, and finishes by typing back one group
// of it (or by skipping that check). Finishing drops the code from the
// interface's cache before the refreshed bootstrap answer moves on.
import { queryOptions, useQuery, useQueryClient } from '@tanstack/react-query';
import { Download, Printer } from 'lucide-react';
import { useEffect, useId, useRef, useState, type FormEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { BOOTSTRAP_KEY } from '../../lib/session/bootstrap';
import { commands } from '../../lib/client/command_client';
import { GateFrame } from '../../lib/ui/GateFrame';
import { useBilingualText, useErrorText } from '../../lib/i18n/hooks';
import { INPUT_CLASS } from '../../shared/forms/FieldFrame';
import { codeToSend } from '../../shared/forms/schemas/fragments';
import { useFormat } from '../../shared/format/useFormat';
import { Button } from '../../shared/ui/Button';
import { Callout } from '../../shared/ui/Callout';
import { focusIsLost } from '../../shared/ui/focus_after';
import { Spinner } from '../../shared/ui/Spinner';

export interface RecoverySheet {
  orgId: string;
  orgNameAr: string | null;
  orgNameEn: string | null;
  recoveryCode: string;
  createdAt: number;
}

export const RECOVERY_SHEET_KEY = ['recovery-sheet'] as const;

function recoverySheetQuery() {
  return queryOptions<RecoverySheet>({
    queryKey: RECOVERY_SHEET_KEY,
    queryFn: () => commands.recoverySheet<RecoverySheet>(),
  });
}

// The owner's cloud account comes with a later part of the program; until one
// can be linked, no clinic has one, and the code is the only way back in.
export const OWNER_ACCOUNT_LINKED = false;

// The group to type back: 1 to 6, each equally likely.
export function drawGroup(random: () => number = Math.random): number {
  return 1 + Math.floor(6 * random());
}

// The confirm button waits for four characters once blanks at either end are
// dropped (the field takes at most four, so a blank at an end leaves three).
export function canConfirm(typed: string, busy: boolean): boolean {
  return !busy && typed.trim().length === 4;
}

function SheetBox({ sheet }: { sheet: RecoverySheet }) {
  const { t } = useTranslation();
  const bilingual = useBilingualText();
  const format = useFormat();
  const groups = sheet.recoveryCode.split('-');
  return (
    <div data-print-area="" data-testid="recovery-sheet" className="rounded-xl border-2 border-slate-900 bg-white p-5">
      <h2 className="mb-3 text-base font-semibold text-slate-900">{t('recovery.sheetTitle')}</h2>
      <div className="flex flex-wrap items-baseline justify-between gap-2">
        <span className="text-lg font-semibold text-slate-900">{bilingual(sheet.orgNameAr, sheet.orgNameEn)}</span>
        <span className="text-sm text-slate-600">{format.dateTime(sheet.createdAt, { timeStyle: undefined })}</span>
      </div>
      <div className="mt-4 text-sm font-medium text-slate-700">{t('recovery.codeLabel')}</div>
      <ol dir="ltr" className="mt-2 grid grid-cols-3 gap-2 min-[40rem]:grid-cols-6" data-testid="recovery-groups">
        {groups.map((group, index) => (
          <li key={index} className="flex flex-col items-center rounded-lg border border-slate-300 px-2 py-3">
            <span className="font-mono text-2xl font-semibold tracking-[0.2em] text-slate-900">{group}</span>
            <span className="mt-1 text-xs text-slate-600">{format.number(index + 1)}</span>
          </li>
        ))}
      </ol>
      <p className="mt-4 text-sm text-slate-700">{t('recovery.sheetWhere')}</p>
      <p className="mt-2 text-sm text-slate-700">{t('recovery.warning')}</p>
      <p className="mt-3 text-sm text-slate-800">{t('recovery.sheetKeptAt')}</p>
      <p dir="ltr" className="mt-3 text-xs text-slate-600">
        ID: {sheet.orgId}
      </p>
    </div>
  );
}

function SheetContent({
  sheet,
  accountLinked,
  onFinishing,
}: {
  sheet: RecoverySheet;
  accountLinked: boolean;
  onFinishing: () => void;
}) {
  const { t } = useTranslation();
  const errorText = useErrorText();
  const format = useFormat();
  const client = useQueryClient();
  const fieldId = useId();
  const [group] = useState(() => drawGroup());
  const [acknowledged, setAcknowledged] = useState(false);
  const [typed, setTyped] = useState('');
  const [savedPath, setSavedPath] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const finished = async () => {
    onFinishing();
    client.removeQueries({ queryKey: RECOVERY_SHEET_KEY });
    await client.invalidateQueries({ queryKey: BOOTSTRAP_KEY });
  };

  const finish = async (call: () => Promise<unknown>) => {
    setBusy(true);
    setError(null);
    try {
      await call();
    } catch (failure) {
      setError(errorText(failure));
      setBusy(false);
      return;
    }
    await finished();
  };

  const save = async () => {
    setError(null);
    try {
      const path = await commands.recoverySave<string | null>(t('recovery.saveTitle'));
      if (typeof path === 'string') setSavedPath(path);
    } catch (failure) {
      setError(errorText(failure));
    }
  };

  const confirm = (event: FormEvent) => {
    event.preventDefault();
    if (!canConfirm(typed, busy)) return;
    void finish(() => commands.recoveryConfirm(group - 1, codeToSend(typed)));
  };

  // The sheet takes the place of the wizard whose last button had the focus.
  const heading = useRef<HTMLHeadingElement>(null);
  useEffect(() => {
    if (focusIsLost()) heading.current?.focus();
  }, []);

  const errorAlert = error && <Callout tone="danger">{error}</Callout>;
  return (
    <section className="flex flex-col gap-5">
      <div data-no-print="">
        <h1 ref={heading} tabIndex={-1} className="text-2xl font-semibold text-slate-900">
          {t('recovery.title')}
        </h1>
        <p className="mt-2 max-w-[70ch] text-slate-600">
          {t(accountLinked ? 'recovery.intro' : 'recovery.introNoAccount')}
        </p>
      </div>
      <SheetBox sheet={sheet} />
      <div data-no-print="" className="flex flex-wrap gap-2">
        <Button
          variant="secondary"
          icon={<Printer aria-hidden="true" className="size-4" />}
          onClick={() => window.print()}
        >
          {t('recovery.print')}
        </Button>
        <Button
          variant="secondary"
          icon={<Download aria-hidden="true" className="size-4" />}
          onClick={() => void save()}
        >
          {t('recovery.save')}
        </Button>
      </div>
      {savedPath !== null && (
        <div data-no-print="">
          <Callout tone="success">{t('recovery.savedTo', { path: savedPath })}</Callout>
        </div>
      )}
      <form
        autoComplete="off"
        data-no-print=""
        noValidate
        onSubmit={confirm}
        className="flex flex-col gap-4 border-t border-slate-200 pt-5"
      >
        <label className="inline-flex items-center gap-2 text-slate-800">
          <input
            type="checkbox"
            className="size-4"
            checked={acknowledged}
            onChange={(event) => setAcknowledged(event.target.checked)}
          />
          {t('recovery.ack')}
        </label>
        {acknowledged ? (
          <>
            <h2 className="text-lg font-semibold text-slate-900">{t('recovery.confirmTitle')}</h2>
            <div className="flex flex-col gap-1">
              <label htmlFor={fieldId} className="text-sm font-medium text-slate-700">
                {t('recovery.confirmPrompt', { n: format.number(group) })}
              </label>
              <input
                id={fieldId}
                dir="ltr"
                autoComplete="off"
                spellCheck={false}
                maxLength={4}
                autoFocus
                value={typed}
                onChange={(event) => setTyped(event.target.value)}
                className={`${INPUT_CLASS} max-w-48 font-mono text-lg uppercase tracking-[0.3em]`}
              />
            </div>
            {errorAlert}
            <Button type="submit" large busy={busy} disabled={!canConfirm(typed, busy)}>
              {t('recovery.confirm')}
            </Button>
          </>
        ) : (
          errorAlert
        )}
      </form>
      {accountLinked ? (
        <div data-no-print="" className="flex flex-col items-start gap-2 border-t border-slate-200 pt-5">
          <p className="text-sm text-slate-600">{t('recovery.skipHint')}</p>
          <Button variant="ghost" disabled={busy} onClick={() => void finish(() => commands.recoverySkip())}>
            {t('recovery.skip')}
          </Button>
        </div>
      ) : (
        // Without an account the code is the only way back: finishing unchecked
        // stays possible, but as a small link under the confirm action.
        <div data-no-print="" className="-mt-2 flex flex-col items-start gap-1">
          <p className="text-sm text-slate-600">{t('recovery.skipHintNoAccount')}</p>
          <Button variant="link" disabled={busy} onClick={() => void finish(() => commands.recoverySkip())}>
            {t('recovery.skip')}
          </Button>
        </div>
      )}
    </section>
  );
}

export function RecoverySheetScreen({ accountLinked = OWNER_ACCOUNT_LINKED }: { accountLinked?: boolean } = {}) {
  const errorText = useErrorText();
  // Once finishing, the emptied cache entry must not be fetched again.
  const [finishing, setFinishing] = useState(false);
  const { data, error, isPending } = useQuery({ ...recoverySheetQuery(), enabled: !finishing });
  let body;
  if (data) body = <SheetContent sheet={data} accountLinked={accountLinked} onFinishing={() => setFinishing(true)} />;
  else if (isPending || finishing)
    body = (
      <div className="flex justify-center py-10" data-testid="loading">
        <Spinner className="size-8 text-slate-500" />
      </div>
    );
  else body = <Callout tone="danger">{errorText(error)}</Callout>;
  return (
    <GateFrame wide>
      <div data-gate="recovery-sheet">{body}</div>
    </GateFrame>
  );
}
