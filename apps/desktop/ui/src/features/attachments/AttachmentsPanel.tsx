// The attachments tab of a patient file: the files as tiles, newest first,
// adding through the native open dialog, the viewer, saving a copy,
// renaming and moving to the trash. A locked file (deleted or merged) can
// still be viewed and copied, nothing more.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { FileText, Paperclip, Plus } from 'lucide-react';
import { useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { commands } from '../../lib/client/command_client';
import { useErrorText } from '../../lib/i18n/hooks';
import { useToast } from '../../lib/toast/ToastProvider';
import { useFormat } from '../../shared/format/useFormat';
import { Button } from '../../shared/ui/Button';
import { ConfirmDialog } from '../../shared/ui/ConfirmDialog';
import { controlInPlace, headingOf, refocusIfLost } from '../../shared/ui/focus_after';
import { Ltr } from '../../shared/ui/Ltr';
import { Spinner } from '../../shared/ui/Spinner';
import { StoredFileCard } from '../../shared/ui/StoredFileCard';
import { UserText } from '../../shared/ui/UserText';
import { sizeText } from '../../shared/format/size';
import { attachmentName, attachmentsKey, attachmentsQuery, type Attachment } from './attachment';
import { AttachmentViewer } from './AttachmentViewer';
import { RenameDialog } from './RenameDialog';
import { useAttachmentBytes } from './useAttachmentBytes';

// The picture of an available file: an image itself, or its kind's icon.
function TilePicture({ attachment }: { attachment: Attachment }) {
  const { url } = useAttachmentBytes(attachment, true);
  if (attachment.kind === 'image' && url) return <img src={url} alt="" className="size-full object-cover" />;
  if (attachment.kind === 'pdf') return <FileText className="size-12 text-red-700" aria-hidden="true" />;
  return <Paperclip className="size-12 text-slate-500" aria-hidden="true" />;
}

function Tile({
  attachment,
  locked,
  onOpen,
  onSaveCopy,
  onRename,
  onDelete,
}: {
  attachment: Attachment;
  locked: boolean;
  onOpen: () => void;
  onSaveCopy: () => void;
  onRename: () => void;
  onDelete: () => void;
}) {
  const { t } = useTranslation();
  const format = useFormat();
  return (
    <StoredFileCard
      recordAttribute="data-attachment"
      id={attachment.id}
      name={attachmentName(attachment)}
      available={attachment.available}
      locked={locked}
      backdrop="light"
      picture={<TilePicture attachment={attachment} />}
      editLabel={t('attachments.rename')}
      onOpen={onOpen}
      onSaveCopy={onSaveCopy}
      onEdit={onRename}
      onDelete={onDelete}
    >
      {attachment.notes && (
        <p className="text-sm text-slate-700">
          <UserText>{attachment.notes}</UserText>
        </p>
      )}
      <p className="text-xs text-slate-600">
        {t('attachments.addedBy', {
          time: format.dateTime(attachment.createdAt, { dateStyle: 'medium', timeStyle: undefined }),
          user: attachment.createdByName ?? '—',
        })}
        {' · '}
        <Ltr>{sizeText(attachment.sizeBytes)}</Ltr>
      </p>
    </StoredFileCard>
  );
}

export function AttachmentsPanel({ patientId, locked }: { patientId: string; locked: boolean }) {
  const { t } = useTranslation();
  const errorText = useErrorText();
  const notify = useToast();
  const queries = useQueryClient();
  const list = useQuery(attachmentsQuery(patientId));
  const [adding, setAdding] = useState(false);
  const [viewing, setViewing] = useState<Attachment | null>(null);
  const [renaming, setRenaming] = useState<Attachment | null>(null);
  const [deleting, setDeleting] = useState<Attachment | null>(null);
  const area = useRef<HTMLElement>(null);
  // The deleted file's card has left: its place's Delete, else the last one, else "Add files", else the heading.
  const deletedAt = useRef(0);
  const refresh = () => queries.invalidateQueries({ queryKey: attachmentsKey(patientId) });

  const add = async () => {
    setAdding(true);
    try {
      const count = await commands.attachmentsAdd<number>(patientId, t('attachments.add'));
      if (count > 0) {
        await refresh();
        notify(t('attachments.added', { count }));
      }
    } catch (failure) {
      notify(errorText(failure), 'error');
    } finally {
      setAdding(false);
    }
  };

  const saveCopy = async (attachment: Attachment) => {
    try {
      await commands.attachmentSaveCopy<boolean>(attachment.id);
    } catch (failure) {
      notify(errorText(failure), 'error');
    }
  };

  const remove = async (attachment: Attachment) => {
    setDeleting(null);
    try {
      await commands.attachmentDelete(attachment.id);
      await refresh();
      notify(t('common.movedToTrash'));
      refocusIfLost(() =>
        area.current?.querySelector('button[data-delete]')
          ? controlInPlace(area.current, 'button[data-delete]', deletedAt.current)
          : (area.current?.querySelector<HTMLElement>('button[data-add]') ?? headingOf(area.current)),
      );
    } catch (failure) {
      notify(errorText(failure), 'error');
    }
  };

  const items = list.data ?? [];
  return (
    <section ref={area} data-panel="attachments" className="flex flex-col gap-4">
      {!locked && (
        <div>
          <Button
            data-add
            busy={adding}
            disabled={adding}
            icon={<Plus className="size-4" aria-hidden="true" />}
            onClick={() => void add()}
          >
            {t('attachments.add')}
          </Button>
        </div>
      )}
      {list.isPending ? (
        <div className="flex justify-center p-8">
          <Spinner className="size-6" />
        </div>
      ) : items.length > 0 ? (
        <ul className="grid grid-cols-1 gap-4 sm:grid-cols-2 lg:grid-cols-3">
          {items.map((attachment) => (
            <Tile
              key={attachment.id}
              attachment={attachment}
              locked={locked}
              onOpen={() => setViewing(attachment)}
              onSaveCopy={() => void saveCopy(attachment)}
              onRename={() => setRenaming(attachment)}
              onDelete={() => {
                deletedAt.current = items.indexOf(attachment);
                setDeleting(attachment);
              }}
            />
          ))}
        </ul>
      ) : (
        <p className="rounded-xl border-2 border-dashed border-slate-300 p-8 text-center text-slate-600">
          {t('attachments.empty')}
        </p>
      )}
      {viewing && (
        <AttachmentViewer
          attachment={items.find((a) => a.id === viewing.id) ?? viewing}
          onClose={() => setViewing(null)}
          onSaveCopy={() => void saveCopy(viewing)}
        />
      )}
      {renaming && (
        <RenameDialog
          attachment={renaming}
          onClose={() => setRenaming(null)}
          onDone={async () => {
            await refresh();
            setRenaming(null);
            notify(t('common.saved'));
          }}
        />
      )}
      <ConfirmDialog
        open={deleting !== null}
        danger
        message={t('attachments.deleteConfirm', { name: deleting ? attachmentName(deleting) : '' })}
        confirmLabel={t('common.delete')}
        onConfirm={() => deleting && void remove(deleting)}
        onCancel={() => setDeleting(null)}
      />
    </section>
  );
}
