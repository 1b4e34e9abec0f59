// The import and edit dialogs of the images panel, sharing the visit, tooth
// and kind selectors.
import { useQuery } from '@tanstack/react-query';
import { useEffect, useId, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { AppError } from '../../lib/client/app_error';
import { commands } from '../../lib/client/command_client';
import { useErrorText } from '../../lib/i18n/hooks';
import { messageText } from '../../lib/i18n/limit_message';
import { refusedField } from '../../shared/forms/refused_field';
import { useFormat } from '../../shared/format/useFormat';
import { Callout } from '../../shared/ui/Callout';
import { useRefocusAfterBusy } from '../../shared/ui/focus_after';
import { ModalDialog } from '../../shared/ui/ModalDialog';
import { DialogFooter } from '../../shared/ui/DialogFooter';

import { useToothLabel } from '../notes';
import { IMAGE_KINDS, type ClinicalImage, type ImageKind } from './image';
import { useChartMetaTable } from '../../shared/chart/queries';
import { visitsQuery } from '../../shared/visits/queries';

interface Target {
  visitId: string;
  tooth: string;
  kind: ImageKind;
}

const field = 'rounded-md border border-slate-300 px-2 py-1';
// The longest title an image keeps, in characters.
const IMAGE_TITLE_LIMIT = 120;

function TargetFields({
  patientId,
  value,
  onChange,
  offerOpenVisit,
}: {
  patientId: string;
  value: Target;
  onChange: (v: Target) => void;
  offerOpenVisit: boolean;
}) {
  const { t } = useTranslation();
  const format = useFormat();
  const visits = useQuery(visitsQuery(patientId)).data ?? [];
  const teeth = useChartMetaTable().data?.teeth ?? [];
  const toothLabel = useToothLabel();
  const open = visits.find((v) => v.status === 'open');
  return (
    <>
      <label className="flex flex-col gap-1">
        {t('images.visit')}
        <select
          className={field}
          value={value.visitId}
          onChange={(e) => onChange({ ...value, visitId: e.target.value })}
        >
          <option value="">{t('images.noVisit')}</option>
          {visits.map((v) => (
            <option key={v.id} value={v.id}>
              {format.date(v.visitDate) + (v.chiefComplaint ? ` — ${v.chiefComplaint}` : '')}
            </option>
          ))}
        </select>
      </label>
      {offerOpenVisit && value.visitId === '' && open && (
        <button
          type="button"
          className="self-start text-sm text-sky-700 underline"
          onClick={() => onChange({ ...value, visitId: open.id })}
        >
          {t('images.useOpenVisit')}
        </button>
      )}
      <div className="flex gap-2">
        <label className="flex flex-1 flex-col gap-1">
          {t('images.tooth')}
          <select className={field} value={value.tooth} onChange={(e) => onChange({ ...value, tooth: e.target.value })}>
            <option value="">{t('images.noTooth')}</option>
            {teeth.map((tooth) => (
              <option key={tooth.fdi} value={String(tooth.fdi)}>
                {toothLabel(tooth.fdi)}
              </option>
            ))}
          </select>
        </label>
        <label className="flex flex-1 flex-col gap-1">
          {t('images.kind')}
          <select
            className={field}
            value={value.kind}
            onChange={(e) => onChange({ ...value, kind: e.target.value as ImageKind })}
          >
            {IMAGE_KINDS.map((kind) => (
              <option key={kind} value={kind}>
                {t(`images.kinds.${kind}`)}
              </option>
            ))}
          </select>
        </label>
      </div>
    </>
  );
}

const targetOut = (v: Target) => ({
  visitId: v.visitId || null,
  tooth: v.tooth === '' ? null : Number(v.tooth),
  kind: v.kind,
});

// How far a refused import got: the files stored before it, and the file that
// stopped it (the native reply names both; an earlier refusal names neither).
function stoppedImport(failure: unknown): { imported: number; fileName: string } | null {
  if (!(failure instanceof AppError)) return null;
  const { imported, fileName } = failure.details;
  return typeof imported === 'number' && typeof fileName === 'string' ? { imported, fileName } : null;
}

function ImportFailure({ failure }: { failure: unknown }) {
  const { t } = useTranslation();
  const errorText = useErrorText();
  const stopped = stoppedImport(failure);
  return (
    <Callout tone="danger">
      {stopped ? (
        <>
          <p>
            {t('images.stoppedAt', { name: stopped.fileName })} {errorText(failure)}
          </p>
          {stopped.imported > 0 && <p>{t('images.importedBefore', { count: stopped.imported })}</p>}
        </>
      ) : (
        errorText(failure)
      )}
    </Callout>
  );
}

export function ImageImportDialog({
  patientId,
  visitId,
  onClose,
  onDone,
  onStored,
}: {
  patientId: string;
  visitId?: string;
  onClose: () => void;
  onDone: (count: number) => Promise<void>;
  // Images stored before a refusal are shown at once, while the refusal stays in the dialog.
  onStored: () => Promise<void>;
}) {
  const { t } = useTranslation();
  const [value, setValue] = useState<Target>({ visitId: visitId ?? '', tooth: '', kind: 'xray' });
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<unknown>(null);
  // The file chooser takes the window's focus while the button is busy; a
  // refused import gives it back to the button, above the refusal.
  const body = useRef<HTMLDivElement>(null);
  useRefocusAfterBusy(busy, () =>
    body.current?.closest('[role="dialog"]')?.querySelector<HTMLElement>('button[data-dialog-action]'),
  );
  const run = async () => {
    setBusy(true);
    setFailure(null);
    try {
      const count = await commands.imagesImport<number>(patientId, targetOut(value), t('images.import'));
      await onDone(count);
    } catch (error) {
      setFailure(error);
      if ((stoppedImport(error)?.imported ?? 0) > 0) await onStored();
    } finally {
      setBusy(false);
    }
  };
  return (
    <ModalDialog
      open
      title={t('images.import')}
      onClose={onClose}
      busy={busy}
      footer={
        <DialogFooter
          busy={busy}
          cancelWhileBusy
          onCancel={onClose}
          onSubmit={() => void run()}
          submitLabel={t('images.chooseFiles')}
        />
      }
    >
      <div ref={body} className="flex flex-col gap-3">
        <p className="text-sm text-slate-600">{t('images.importHint')}</p>
        <TargetFields patientId={patientId} value={value} onChange={setValue} offerOpenVisit={!visitId} />
        {failure !== null && <ImportFailure failure={failure} />}
      </div>
    </ModalDialog>
  );
}

export function ImageEditDialog({
  image,
  onClose,
  onDone,
}: {
  image: ClinicalImage;
  onClose: () => void;
  onDone: () => Promise<void>;
}) {
  const { t } = useTranslation();
  const errorText = useErrorText();
  const [title, setTitle] = useState(image.title ?? '');
  const [value, setValue] = useState<Target>({
    visitId: image.visitId ?? '',
    tooth: image.tooth === null ? '' : String(image.tooth),
    kind: image.kind,
  });
  const [busy, setBusy] = useState(false);
  const [tooLong, setTooLong] = useState(false);
  const [failure, setFailure] = useState<unknown>(null);
  // The program's refusal of the title shows under it, as the length check does.
  const refused = failure === null ? null : refusedField(failure);
  const titleRefused = refused?.member === 'title';
  const titleError = tooLong
    ? t('errors.too_long', { count: IMAGE_TITLE_LIMIT })
    : titleRefused
      ? messageText(t, refused.message)
      : null;
  const titleErrorId = useId();
  const titleField = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (titleRefused) titleField.current?.focus();
  }, [titleRefused, failure]);
  const save = async () => {
    const trimmed = title.trim();
    setTooLong(trimmed.length > IMAGE_TITLE_LIMIT);
    if (trimmed.length > IMAGE_TITLE_LIMIT) return;
    setBusy(true);
    setFailure(null);
    try {
      await commands.imageUpdate(image.id, { ...targetOut(value), title: trimmed || null, notes: image.notes });
      await onDone();
    } catch (error) {
      setFailure(error);
    } finally {
      setBusy(false);
    }
  };
  return (
    <ModalDialog
      open
      title={t('common.edit')}
      onClose={onClose}
      busy={busy}
      footer={<DialogFooter busy={busy} cancelWhileBusy onCancel={onClose} onSubmit={() => void save()} />}
    >
      <div className="flex flex-col gap-3">
        <label className="flex flex-col gap-1">
          {t('attachments.fileTitle')}
          <input
            ref={titleField}
            autoComplete="off"
            className={field}
            autoFocus
            value={title}
            aria-invalid={titleError !== null}
            aria-describedby={titleError !== null ? titleErrorId : undefined}
            onChange={(e) => {
              setTitle(e.target.value);
              setFailure(null);
            }}
          />
          {titleError !== null && (
            <span id={titleErrorId} className="text-sm text-red-700">
              {titleError}
            </span>
          )}
        </label>
        <TargetFields patientId={image.patientId} value={value} onChange={setValue} offerOpenVisit={false} />
        {failure !== null && !titleRefused && <Callout tone="danger">{errorText(failure)}</Callout>}
      </div>
    </ModalDialog>
  );
}
