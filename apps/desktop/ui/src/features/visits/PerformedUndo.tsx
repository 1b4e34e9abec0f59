// Undoing a performed procedure: the preview decides between the chart dialog
// (the tooth changed since, something to repair) and a plain confirmation;
// the undo itself works the chart out again, so a late change still asks.
import { useQueryClient } from '@tanstack/react-query';
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { commands } from '../../lib/client/command_client';
import { useBilingualText, useErrorText } from '../../lib/i18n/hooks';
import { useToast } from '../../lib/toast/ToastProvider';
import { Button } from '../../shared/ui/Button';
import { ConfirmDialog } from '../../shared/ui/ConfirmDialog';
import { ModalDialog } from '../../shared/ui/ModalDialog';
import { reloadAfterPerformed } from './RecordWorkDialog';
import { findingList, needsChartChoice, type PerformedRow, type UndoChoice, type UndoPreview } from './performed';

function ChartLists({ preview }: { preview: UndoPreview }) {
  const { t } = useTranslation();
  return (
    <>
      {preview.remove.length > 0 && <span className="block">{t('performed.comesOff', { list: findingList(t, preview.remove) })}</span>}
      {preview.restore.length > 0 && <span className="block">{t('performed.goesBack', { list: findingList(t, preview.restore) })}</span>}
    </>
  );
}

// The invoice that still charges the work: an undo changes only the chart.
function BilledLine({ preview }: { preview: UndoPreview }) {
  const { t } = useTranslation();
  const invoice = preview.billedOn;
  if (!invoice) return null;
  return (
    <span className="block rounded-md bg-amber-50 px-3 py-2 text-amber-900" data-billed-on={invoice.id}>
      {invoice.status === 'issued' && invoice.number !== null ? (
        t('performed.billedOnInvoice', { number: '\u2066' + invoice.number + '\u2069' })
      ) : (
        t('performed.billedOnDraft')
      )}
    </span>
  );
}

export function PerformedUndo({
  row,
  toothLabel = (tooth) => String(tooth),
  onDone,
  onClose,
  whenOpenerGone,
}: {
  row: PerformedRow;
  // The tooth in the clinic's numbering.
  toothLabel?: (tooth: number) => string;
  // Runs after the undo; by default the record dialog's reloads.
  onDone?: () => Promise<void>;
  onClose: () => void;
  // The control that takes the focus once the undone row's button has left.
  whenOpenerGone?: () => HTMLElement | null | undefined;
}) {
  const { t } = useTranslation();
  const name = useBilingualText()(row.nameAr, row.nameEn);
  const errorText = useErrorText();
  const notify = useToast();
  const client = useQueryClient();
  const [preview, setPreview] = useState<UndoPreview | null>(null);
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    let live = true;
    commands
      .performedUndoPreview<UndoPreview>(row.id)
      .then((answer) => live && setPreview(answer))
      .catch((failure: unknown) => {
        if (!live) return;
        notify(errorText(failure), 'error');
        onClose();
      });
    return () => {
      live = false;
    };
    // The preview belongs to the row the dialog was opened for.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [row.id]);

  const undo = async (choice: UndoChoice) => {
    setBusy(true);
    try {
      await commands.performedUndo(row.id, choice);
      await (onDone ? onDone() : reloadAfterPerformed(client));
      notify(t('performed.cancelled'), 'success');
    } catch (failure) {
      notify(errorText(failure), 'error');
    }
    onClose();
  };

  if (!preview) return null;
  if (needsChartChoice(preview)) {
    return (
      <ModalDialog
        open
        title={t('performed.undo')}
        onClose={onClose}
        busy={busy}
        whenOpenerGone={whenOpenerGone}
        footer={
          <>
            <Button variant="secondary" onClick={onClose} disabled={busy}>
              {t('common.cancel')}
            </Button>
            <Button variant="secondary" onClick={() => void undo('keep')} disabled={busy}>
              {t('performed.undoKeep')}
            </Button>
            <Button onClick={() => void undo('restore')} disabled={busy}>
              {t('performed.undoRestore')}
            </Button>
          </>
        }
      >
        <div className="flex flex-col gap-2 text-slate-700">
          <p>{t('performed.chartChanged', { tooth: preview.tooth === null ? '' : toothLabel(preview.tooth) })}</p>
          <ChartLists preview={preview} />
          <BilledLine preview={preview} />
        </div>
      </ModalDialog>
    );
  }
  const repairs = preview.remove.length > 0 || preview.restore.length > 0;
  return (
    <ConfirmDialog
      open
      title={t('performed.undo')}
      confirmLabel={t('performed.undo')}
      busy={busy}
      danger
      message={
        <span className="flex flex-col gap-2">
          <span>{t('performed.undoConfirm', { name })}</span>
          {repairs && <span>{t('performed.chartGoesBack')}</span>}
          {repairs && <ChartLists preview={preview} />}
          <BilledLine preview={preview} />
        </span>
      }
      onConfirm={() => void undo('auto')}
      onCancel={onClose}
      whenOpenerGone={whenOpenerGone}
    />
  );
}
