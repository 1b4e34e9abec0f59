// The viewer of one attachment: an image with zoom, a PDF drawn by pdf.js,
// a notice for other kinds, or the missing-file notice.
import { Download, Maximize, ZoomIn, ZoomOut } from 'lucide-react';
import { lazy, Suspense, useCallback, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useErrorText } from '../../lib/i18n/hooks';
import { Button } from '../../shared/ui/Button';
import { Callout } from '../../shared/ui/Callout';
import { MissingFileNotice } from '../../shared/ui/MissingFileNotice';
import { ModalDialog } from '../../shared/ui/ModalDialog';
import { Spinner } from '../../shared/ui/Spinner';
import { attachmentName, zoomIn, zoomOut, type Attachment } from './attachment';
import { useAttachmentBytes } from './useAttachmentBytes';

// pdf.js is loaded only when a PDF is first opened.
const PdfView = lazy(() => import('./PdfView').then((module) => ({ default: module.PdfView })));

function ViewerBody({ attachment, zoom }: { attachment: Attachment; zoom: number }) {
  const { t } = useTranslation();
  const errorText = useErrorText();
  const { bytes, url } = useAttachmentBytes(attachment);
  const [drawFailure, setDrawFailure] = useState<unknown>(null);
  const onPdfError = useCallback((failure: unknown) => setDrawFailure(failure ?? 'internal'), []);
  if (!attachment.available) return <MissingFileNotice kind="attachment" id={attachment.id} />;
  if (attachment.kind !== 'image' && attachment.kind !== 'pdf') return <Callout tone="info">{t('attachments.noPreview')}</Callout>;
  if (bytes.isError) return <Callout tone="danger">{errorText(bytes.error)}</Callout>;
  if (drawFailure) return <Callout tone="danger">{errorText(drawFailure)}</Callout>;
  if (!bytes.data || (attachment.kind === 'image' && !url)) {
    return (
      <div className="flex justify-center p-8">
        <Spinner className="size-6" />
      </div>
    );
  }
  if (attachment.kind === 'pdf') {
    return (
      <Suspense fallback={<Spinner className="size-6" />}>
        <PdfView bytes={bytes.data} title={attachment.title || 'PDF'} onError={onPdfError} />
      </Suspense>
    );
  }
  return (
    // Fitted whole to the window at first, so the buttons below stay in view.
    <div className={`flex justify-center ${zoom === 1 ? 'h-full items-center' : ''}`}>
      <img
        src={url ?? undefined}
        alt={attachmentName(attachment)}
        data-zoom={zoom}
        style={zoom === 1 ? { maxWidth: '100%', maxHeight: '100%' } : { width: `${zoom * 100}%`, maxWidth: 'none' }}
      />
    </div>
  );
}

export function AttachmentViewer({
  attachment,
  onClose,
  onSaveCopy,
}: {
  attachment: Attachment;
  onClose: () => void;
  onSaveCopy: () => void;
}) {
  const { t } = useTranslation();
  const [zoom, setZoom] = useState(1);
  const icon = 'size-4';
  return (
    <ModalDialog
      open
      title={attachmentName(attachment)}
      onClose={onClose}
      widthClass="w-[min(72rem,calc(100vw-2rem))] h-[min(92vh,60rem)]"
      fill
      footer={
        <>
          {attachment.kind === 'image' && (
            <div className="me-auto flex gap-1">
              <Button variant="ghost" aria-label={t('attachments.zoomOut')} title={t('attachments.zoomOut')} onClick={() => setZoom(zoomOut)}>
                <ZoomOut className={icon} aria-hidden="true" />
              </Button>
              <Button variant="ghost" aria-label={t('attachments.fit')} title={t('attachments.fit')} onClick={() => setZoom(1)}>
                <Maximize className={icon} aria-hidden="true" />
              </Button>
              <Button variant="ghost" aria-label={t('attachments.zoomIn')} title={t('attachments.zoomIn')} onClick={() => setZoom(zoomIn)}>
                <ZoomIn className={icon} aria-hidden="true" />
              </Button>
            </div>
          )}
          <Button variant="secondary" disabled={!attachment.available} icon={<Download className={icon} aria-hidden="true" />} onClick={onSaveCopy}>
            {t('attachments.saveCopy')}
          </Button>
          <Button variant="secondary" onClick={onClose}>
            {t('common.close')}
          </Button>
        </>
      }
    >
      {/* The file scrolls inside the window, so the keyboard can reach it too. */}
      <div className="h-full overflow-auto" tabIndex={0} role="region" aria-label={attachmentName(attachment) || t('attachments.fileTitle')}>
        <ViewerBody attachment={attachment} zoom={zoom} />
      </div>
    </ModalDialog>
  );
}
