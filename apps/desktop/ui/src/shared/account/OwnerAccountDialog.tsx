// A dialog that signs in with the clinic owner's cloud account to run one
// command: a title, an introduction, the caller's own content, the account
// form, and its error right above the buttons. Cancel forgets what was typed; so does a run that
// succeeded, after which the dialog closes.
import { useId, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { Callout } from '../ui/Callout';
import { DialogFooter } from '../ui/DialogFooter';
import { ModalDialog } from '../ui/ModalDialog';
import { AccountForm } from './AccountForm';
import { useAccountForm, type AccountCredentials } from './useAccountForm';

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
  children?: ReactNode;
}) {
  const { t } = useTranslation();
  const formId = useId();
  const form = useAccountForm();
  const blocked = form.busy || !canRun || !form.ready;

  const close = () => {
    form.reset();
    onClose();
  };

  const submit = async () => {
    if (blocked) return;
    const result = await form.run(onRun);
    if (!result.ok) return;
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
      footerNotice={form.error && <Callout tone="danger">{form.error}</Callout>}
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
