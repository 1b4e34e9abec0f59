// The settings section "Doctors on phone", for owners: the doctors' page
// switch with its address, and the doctors' cloud accounts (add, list, a new
// password, removal). Every action that reaches the cloud service asks for the
// owner's account again in its own dialog; nothing typed is kept between them.
import { queryOptions, useQuery, useQueryClient } from '@tanstack/react-query';
import { useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { commands } from '../../lib/client/command_client';
import { INPUT_CLASS } from '../../shared/forms/FieldFrame';
import { PlainField } from '../../shared/forms/PlainField';
import { OwnerAccountDialog } from '../../shared/account/OwnerAccountDialog';
import type { AccountCredentials } from '../../shared/account/useAccountForm';
import { useFormat } from '../../shared/format/useFormat';
import { Badge } from '../../shared/ui/Badge';
import { Button } from '../../shared/ui/Button';
import { Callout } from '../../shared/ui/Callout';
import { Spinner } from '../../shared/ui/Spinner';

export const DOCTORS_STATUS_KEY = ['doctors-status'] as const;

export interface DoctorsStatus {
  enabled: boolean;
  pageUrl: string;
  cloudReady: boolean;
  lastPublishedAt: number | null;
}

function doctorsStatusQuery() {
  return queryOptions({ queryKey: DOCTORS_STATUS_KEY, queryFn: () => commands.doctorsStatus<DoctorsStatus>() });
}

export interface DoctorAccount {
  user_id: string;
  email: string;
  display_name?: string | null;
  created_ms: number;
}

interface AccountList {
  doctors: DoctorAccount[];
}

type OpenDialog =
  | { kind: 'access' | 'list' | 'add' }
  | { kind: 'password' | 'remove'; account: DoctorAccount }
  | null;

// A first or new password the doctor is told: at least 10 characters.
export function doctorPasswordReady(password: string): boolean {
  return [...password].length >= 10;
}

export function doctorFormReady(email: string, password: string): boolean {
  return email.includes('@') && doctorPasswordReady(password);
}

const listAccounts = (c: AccountCredentials) => commands.doctorAccountsList<AccountList>(c.email, c.password, c.code);

export function DoctorsAccessPanel() {
  const { t } = useTranslation();
  const panel = useRef<HTMLElement>(null);
  // The place in the list of the doctor last removed.
  const removedAt = useRef(0);
  const format = useFormat();
  const client = useQueryClient();
  const status = useQuery(doctorsStatusQuery());
  const [accounts, setAccounts] = useState<AccountList | null>(null);
  const [dialog, setDialog] = useState<OpenDialog>(null);
  const [doctorEmail, setDoctorEmail] = useState('');
  const [doctorName, setDoctorName] = useState('');
  const [doctorPassword, setDoctorPassword] = useState('');
  const [copied, setCopied] = useState(false);

  const reloadStatus = () => client.invalidateQueries({ queryKey: DOCTORS_STATUS_KEY });
  const close = () => setDialog(null);
  const openWithEmptyForm = (next: OpenDialog) => {
    setDoctorEmail('');
    setDoctorName('');
    setDoctorPassword('');
    setDialog(next);
  };

  const loaded = status.data;
  const ready = loaded?.cloudReady ?? false;
  const copy = async () => {
    if (!loaded) return;
    if (navigator.clipboard) await navigator.clipboard.writeText(loaded.pageUrl).catch(() => undefined);
    setCopied(true);
  };

  const passwordInput = (label: string) => (
    <PlainField label={label} hint={t('doctors.passwordHint')}>
      {(id, hintId) => (
        <input
          id={id}
          type="text"
          dir="ltr"
          autoComplete="off"
          spellCheck={false}
          aria-describedby={hintId}
          className={`${INPUT_CLASS} font-mono`}
          value={doctorPassword}
          onChange={(event) => setDoctorPassword(event.target.value)}
        />
      )}
    </PlainField>
  );

  const controlAfterRemoval = () => {
    const rows = [...(panel.current?.querySelectorAll<HTMLElement>('li button[data-remove]') ?? [])];
    return rows[Math.min(removedAt.current, rows.length - 1)] ?? panel.current?.querySelector<HTMLElement>('[data-add-doctor]');
  };

  return (
    <section
      ref={panel}
      data-section="doctors-access"
      className="rounded-xl border border-slate-200 bg-white p-5"
      aria-labelledby="doctors-access-title"
    >
      <h2 id="doctors-access-title" className="text-lg font-semibold">
        {t('doctors.title')}
      </h2>
      <p className="mt-1 text-sm text-slate-600">{t('doctors.intro')}</p>
      <div className="mt-4 flex flex-col gap-4">
        {status.isPending && (
          <div className="flex justify-center p-4">
            <Spinner className="size-6" />
          </div>
        )}
        {loaded && !loaded.cloudReady && <Callout tone="warning">{t('doctors.needCloud')}</Callout>}
        {loaded && (
          <>
            <div className="flex flex-wrap items-center gap-3">
              <Badge tone={loaded.enabled ? 'primary' : 'neutral'}>{loaded.enabled ? t('doctors.on') : t('doctors.off')}</Badge>
              <Button variant={loaded.enabled ? 'secondary' : 'primary'} disabled={!ready} onClick={() => setDialog({ kind: 'access' })}>
                {loaded.enabled ? t('doctors.turnOff') : t('doctors.turnOn')}
              </Button>
              {loaded.enabled && loaded.lastPublishedAt !== null && (
                <span className="text-sm text-slate-600">{t('doctors.published', { time: format.dateTime(loaded.lastPublishedAt) })}</span>
              )}
            </div>
            {loaded.enabled && (
              <div className="flex flex-col gap-2 rounded-lg border border-slate-200 p-4">
                <span className="text-sm text-slate-600">{t('doctors.pageAddress')}</span>
                <div className="flex flex-wrap items-center gap-2">
                  <code dir="ltr" className="select-all break-all rounded bg-slate-50 px-2 py-1 text-sm">
                    {loaded.pageUrl}
                  </code>
                  <Button variant="secondary" onClick={() => void copy()}>
                    {copied ? t('doctors.copied') : t('doctors.copy')}
                  </Button>
                </div>
                <span className="text-sm text-slate-600">{t('doctors.sees')}</span>
              </div>
            )}
            <div className="flex flex-wrap gap-2">
              <Button data-add-doctor="" disabled={!ready} onClick={() => openWithEmptyForm({ kind: 'add' })}>
                {t('doctors.add')}
              </Button>
              <Button variant="secondary" disabled={!ready} onClick={() => setDialog({ kind: 'list' })}>
                {t('doctors.show')}
              </Button>
            </div>
          </>
        )}
        {accounts &&
          (accounts.doctors.length === 0 ? (
            <p className="text-sm text-slate-600">{t('doctors.none')}</p>
          ) : (
            <ul className="divide-y divide-slate-200 rounded-lg border border-slate-200" aria-label={t('doctors.show')}>
              {accounts.doctors.map((account) => (
                <li key={account.user_id} className="flex flex-wrap items-center justify-between gap-3 p-3">
                  <div className="flex min-w-0 flex-col">
                    <span dir="ltr" className="break-all text-start font-medium">
                      {account.email}
                    </span>
                    <span className="text-xs text-slate-600">
                      {[account.display_name ? account.display_name : null, format.dateTime(account.created_ms)]
                        .filter((part): part is string => part !== null)
                        .join(' · ')}
                    </span>
                  </div>
                  <div className="flex gap-2">
                    <Button
                      variant="secondary"
                      aria-label={`${t('doctors.setPassword')} ${account.email}`}
                      onClick={() => openWithEmptyForm({ kind: 'password', account })}
                    >
                      {t('doctors.setPassword')}
                    </Button>
                    <Button
                      variant="danger"
                      data-remove=""
                      aria-label={`${t('doctors.remove')} ${account.email}`}
                      onClick={() => setDialog({ kind: 'remove', account })}
                    >
                      {t('doctors.remove')}
                    </Button>
                  </div>
                </li>
              ))}
            </ul>
          ))}
      </div>

      {loaded && (
        <OwnerAccountDialog
          open={dialog?.kind === 'access'}
          onClose={close}
          title={loaded.enabled ? t('doctors.turnOff') : t('doctors.turnOn')}
          intro={loaded.enabled ? t('doctors.offIntro') : t('doctors.onIntro')}
          confirmLabel={loaded.enabled ? t('doctors.turnOff') : t('doctors.turnOn')}
          onRun={async (c) => {
            await commands.doctorsSetAccess(c.email, c.password, c.code, !loaded.enabled);
            await reloadStatus();
          }}
        />
      )}
      <OwnerAccountDialog
        open={dialog?.kind === 'list'}
        onClose={close}
        title={t('doctors.show')}
        intro={t('doctors.listIntro')}
        confirmLabel={t('account.run')}
        onRun={listAccounts}
        onDone={setAccounts}
      />
      <OwnerAccountDialog
        open={dialog?.kind === 'add'}
        onClose={close}
        title={t('doctors.add')}
        intro={t('doctors.addIntro')}
        confirmLabel={t('doctors.create')}
        canRun={doctorFormReady(doctorEmail, doctorPassword)}
        onRun={async (c) => {
          const name = doctorName.trim();
          await commands.doctorAdd(c.email, c.password, c.code, doctorEmail.trim(), doctorPassword, name === '' ? null : name);
          const list = await listAccounts(c);
          await reloadStatus();
          return list;
        }}
        onDone={setAccounts}
      >
        <div className="flex flex-col gap-3 rounded-lg border border-slate-200 p-3">
          <PlainField label={t('doctors.doctorEmail')}>
            {(id) => (
              <input
                id={id}
                type="email"
                dir="ltr"
                autoComplete="off"
                spellCheck={false}
                className={INPUT_CLASS}
                value={doctorEmail}
                onChange={(event) => setDoctorEmail(event.target.value)}
              />
            )}
          </PlainField>
          <PlainField label={t('doctors.doctorName')}>
            {(id) => (
              <input
                id={id}
                type="text"
                autoComplete="off"
                className={INPUT_CLASS}
                value={doctorName}
                onChange={(event) => setDoctorName(event.target.value)}
              />
            )}
          </PlainField>
          {passwordInput(t('doctors.firstPassword'))}
        </div>
      </OwnerAccountDialog>
      <OwnerAccountDialog
        open={dialog?.kind === 'password'}
        onClose={close}
        title={t('doctors.setPassword')}
        intro={dialog?.kind === 'password' ? <span dir="ltr">{dialog.account.email}</span> : undefined}
        confirmLabel={t('doctors.setPassword')}
        canRun={doctorPasswordReady(doctorPassword)}
        onRun={async (c) => {
          if (dialog?.kind !== 'password') return;
          await commands.doctorSetPassword(c.email, c.password, c.code, dialog.account.user_id, doctorPassword);
        }}
      >
        {passwordInput(t('doctors.newPassword'))}
      </OwnerAccountDialog>
      <OwnerAccountDialog
        open={dialog?.kind === 'remove'}
        onClose={close}
        whenOpenerGone={controlAfterRemoval}
        title={t('doctors.remove')}
        intro={dialog?.kind === 'remove' ? t('doctors.removeIntro', { email: dialog.account.email }) : undefined}
        confirmLabel={t('doctors.remove')}
        onRun={async (c) => {
          if (dialog?.kind !== 'remove') return null;
          await commands.doctorRemove(c.email, c.password, c.code, dialog.account.user_id);
          return listAccounts(c);
        }}
        onDone={(list) => {
          if (!list) return;
          // The removed doctor's row and its buttons go: the focus moves to
          // the row now in its place, else (the last doctor gone) to "Add a
          // doctor" in this card, not to the top of the page.
          const index = dialog?.kind === 'remove' ? (accounts?.doctors.findIndex((a) => a.user_id === dialog.account.user_id) ?? 0) : 0;
          setAccounts(list);
          removedAt.current = Math.max(0, index);
        }}
      />
    </section>
  );
}
