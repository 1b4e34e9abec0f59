// A dialog that signs in with the clinic owner's cloud account to run one
// command: a title, an introduction, the caller's own content, the account
// form, and its error right above the buttons. Cancel forgets what was typed; so does a run that
// succeeded, after which the dialog closes.
import { useEffect, useId, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { Callout } from '../ui/Callout';
import { DialogFooter } from '../ui/DialogFooter';
import { ModalDialog } from '../ui/ModalDialog';
import { AccountForm } from './AccountForm';
import { CODE_ASKED, useAccountForm, type AccountCredentials } from './useAccountForm';

export function OwnerAccountDialog<T>({
  open,
  title,
  intro,
  confirmLabel,
  canRun = true,
  onRun,
  onDone,
  onClose,
  whenOpenerGone,
  errorTextOf,
  children,
}: {
  open: boolean;
  title: ReactNode;
  intro?: ReactNode;
  confirmLabel?: ReactNode;
  // The caller's own reason to hold the action back.
  canRun?: boolean;
  onRun: (credentials: AccountCredentials) => Promise<T>;
  onDone?: (value: T) => void;
  onClose: () => void;
  // Where the focus goes on closing when the run took away the control that opened it.
  whenOpenerGone?: () => HTMLElement | null | undefined;
  // This dialog's own text for a failure code, where the general one points elsewhere.
  errorTextOf?: (code: string) => string | null | undefined;
  children?: ReactNode;
}) {
  const { t } = useTranslation();
  const formId = useId();
  const form = useAccountForm(errorTextOf);
  const errorBox = useRef<HTMLDivElement>(null);
  // Counts the failures the owner reads: each one, once drawn, takes the
  // focus from the controls the run had disabled.
  const [failures, setFailures] = useState(0);
  useEffect(() => {
    if (failures > 0) errorBox.current?.focus();
  }, [failures]);
  const blocked = form.busy || !canRun || !form.ready;

  const close = () => {
    form.reset();
    onClose();
  };

  const submit = async () => {
    if (blocked) return;
    const result = await form.run(onRun);
    if (!result.ok) {
      // A failure that asks for the one-time code gives the focus to its field.
      if (!CODE_ASKED.has(result.code)) setFailures((count) => count + 1);
      return;
    }
    form.reset();
    onDone?.(result.value);
    onClose();
  };

  return (
    <ModalDialog
      open={open}
      busy={form.busy}
      onClose={close}
      whenOpenerGone={whenOpenerGone}
      title={title}
      widthClass="w-[min(32rem,calc(100vw-2rem))]"
      footerNotice={
        form.error && (
          <div ref={errorBox} tabIndex={-1} data-account-error="">
            <Callout tone="danger">{form.error}</Callout>
          </div>
        )
      }
      footer={
        <DialogFooter
          formId={formId}
          busy={form.busy}
          onCancel={close}
          submitLabel={confirmLabel ?? t('account.run')}
          submitDisabled={blocked}
        />
      }
    >
      <form
        autoComplete="off"
        id={formId}
        data-dialog="owner-account"
        className="flex flex-col gap-4"
        onSubmit={(event) => {
          event.preventDefault();
          void submit();
        }}
      >
        <p className="text-sm text-slate-600">{intro ?? t('account.intro')}</p>
        {children}
        <AccountForm form={form} />
      </form>
    </ModalDialog>
  );
}
