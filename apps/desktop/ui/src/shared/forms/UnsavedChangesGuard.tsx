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
  const holding = useRef(false);
  holding.current = isDirty && !isSubmitting && !isSubmitSuccessful;
  const blocker = useBlocker({ shouldBlockFn: () => holding.current, enableBeforeUnload: () => holding.current, withResolver: true });
  return (
    <ConfirmDialog
      open={blocker.status === 'blocked'}
      danger
      message={t('common.discardQuestion')}
      confirmLabel={t('common.discard')}
      onConfirm={() => blocker.proceed?.()}
      onCancel={() => blocker.reset?.()}
    />
  );
}
