// Placed inside a form: while it holds changes not yet saved, leaving it (a
// tab of the patient file, a sidebar entry, back) asks first whether to
// discard them. Navigation done by the form's own submission passes.
import { useBlocker } from '@tanstack/react-router';
import { useRef } from 'react';
import { useFormState } from 'react-hook-form';
import { useTranslation } from 'react-i18next';
import { ConfirmDialog } from '../ui/ConfirmDialog';

export function UnsavedChangesGuard() {
  const { t } = useTranslation();
  const { isDirty, isSubmitting, isSubmitSuccessful } = useFormState();
  return (
    <LeaveGuard
      holds={isDirty && !isSubmitting && !isSubmitSuccessful}
      message={t('common.discardQuestion')}
      confirmLabel={t('common.discard')}
    />
  );
}

// While `holds`, leaving the screen (or closing the window) asks `message`
// first; `confirmLabel` leaves.
export function LeaveGuard({
  holds,
  message,
  confirmLabel,
}: {
  holds: boolean;
  message: string;
  confirmLabel: string;
}) {
  const holding = useRef(false);
  holding.current = holds;
  const blocker = useBlocker({
    shouldBlockFn: () => holding.current,
    enableBeforeUnload: () => holding.current,
    withResolver: true,
  });
  return (
    <ConfirmDialog
      open={blocker.status === 'blocked'}
      danger
      message={message}
      confirmLabel={confirmLabel}
      onConfirm={() => blocker.proceed?.()}
      onCancel={() => blocker.reset?.()}
    />
  );
}
