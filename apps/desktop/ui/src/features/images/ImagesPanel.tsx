// The clinical images of a patient, or of one visit: a gallery with a kind
// filter, ticks for comparing two, the viewer, import, edit, trash and copies.
// A locked file can still be viewed, compared and copied, nothing more.
import { useQuery } from '@tanstack/react-query';
import { Plus } from 'lucide-react';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { commands } from '../../lib/client/command_client';
import { useErrorText } from '../../lib/i18n/hooks';
import { useToast } from '../../lib/toast/ToastProvider';
import { useRefreshImages } from '../../lib/cache/refresh_groups';
import { useFormat } from '../../shared/format/useFormat';
import { Badge } from '../../shared/ui/Badge';
import { Button } from '../../shared/ui/Button';
import { ConfirmDialog } from '../../shared/ui/ConfirmDialog';
import { rowControlName } from '../../shared/ui/row_name';
import { Spinner } from '../../shared/ui/Spinner';
import { StoredFileCard } from '../../shared/ui/StoredFileCard';
import { UserText } from '../../shared/ui/UserText';
import { useToothLabel } from '../notes';
import { IMAGE_KINDS, imageName, imagesQuery, toggleTick, useImageBytes, type ClinicalImage, type ImageKind } from './image';
import { ImageEditDialog, ImageImportDialog } from './ImageDialogs';
import { ImageViewer } from './ImageViewer';

function CardPicture({ image }: { image: ClinicalImage }) {
  const { url } = useImageBytes(image);
  return url ? <img src={url} alt="" className="size-full object-contain" /> : <Spinner className="size-6" />;
}

function ImageCard({ image, locked, ticked, onTick, onOpen, onSaveCopy, onEdit, onDelete }: {
  image: ClinicalImage; locked: boolean; ticked: boolean; onTick: () => void; onOpen: () => void; onSaveCopy: () => void; onEdit: () => void; onDelete: () => void;
}) {
  const { t } = useTranslation();
  const format = useFormat();
  const toothLabel = useToothLabel();
  const name = imageName(image);
  // The tick shows "Compare" and is named with its image, so that the ticks
  // of a gallery can be told apart.
  const tick = (
    <label className="absolute start-2 top-2 flex items-center gap-1 rounded bg-white/90 px-1 text-xs">
      <input type="checkbox" checked={ticked} onChange={onTick} aria-label={rowControlName(t('images.select'), name)} />
      <span aria-hidden="true">{t('images.select')}</span>
    </label>
  );
  return (
    <StoredFileCard
      recordAttribute="data-image"
      id={image.id}
      name={name}
      available={image.available}
      locked={locked}
      backdrop="dark"
      picture={<CardPicture image={image} />}
      editLabel={t('common.edit')}
      ticked={ticked}
      corner={tick}
      onOpen={onOpen}
      onSaveCopy={onSaveCopy}
      onEdit={onEdit}
      onDelete={onDelete}
    >
      <div className="flex flex-wrap gap-1">
        <Badge>{t(`images.kinds.${image.kind}`)}</Badge>
        {image.tooth !== null && <Badge>{toothLabel(image.tooth)}</Badge>}
      </div>
      <p className="text-xs text-slate-600">{format.date(image.takenOn)}</p>
      {image.notes && (
        <p className="text-sm text-slate-700">
          <UserText>{image.notes}</UserText>
        </p>
      )}
    </StoredFileCard>
  );
}

export function ImagesPanel({ patientId, visitId, locked = false }: { patientId: string; visitId?: string; locked?: boolean }) {
  const { t } = useTranslation();
  const errorText = useErrorText();
  const notify = useToast();
  const list = useQuery(imagesQuery(patientId, visitId));
  const [filter, setFilter] = useState<ImageKind | ''>('');
  const [ticked, setTicked] = useState<string[]>([]);
  const [viewing, setViewing] = useState<string[] | null>(null);
  const [importing, setImporting] = useState(false);
  const [editing, setEditing] = useState<ClinicalImage | null>(null);
  const [deleting, setDeleting] = useState<ClinicalImage | null>(null);
  const refresh = useRefreshImages();

  const all = list.data ?? [];
  const shown = filter ? all.filter((image) => image.kind === filter) : all;
  const byId = (id: string) => all.find((image) => image.id === id);

  const saveCopy = async (image: ClinicalImage) => {
    try {
      await commands.imageSaveCopy(image.id);
    } catch (failure) {
      notify(errorText(failure), 'error');
    }
  };
  const remove = async (image: ClinicalImage) => {
    setDeleting(null);
    try {
      await commands.imageDelete(image.id);
      setTicked((current) => current.filter((id) => id !== image.id));
      await refresh();
      notify(t('common.movedToTrash'));
    } catch (failure) {
      notify(errorText(failure), 'error');
    }
  };
  const viewed = (viewing ?? []).map(byId).filter((image): image is ClinicalImage => image !== undefined);

  return (
    <section data-panel="images" className="flex flex-col gap-4">
      <div className="flex flex-wrap items-center gap-3">
        {!locked && (
          <Button icon={<Plus className="size-4" aria-hidden="true" />} onClick={() => setImporting(true)}>
            {t('images.import')}
          </Button>
        )}
        {!visitId && (
          <label className="flex items-center gap-2 text-sm">
            {t('images.kind')}
            <select className="rounded-md border border-slate-300 px-2 py-1" value={filter} onChange={(e) => setFilter(e.target.value as ImageKind | '')}>
              <option value="">{t('images.allKinds')}</option>
              {IMAGE_KINDS.map((kind) => (
                <option key={kind} value={kind}>{t(`images.kinds.${kind}`)}</option>
              ))}
            </select>
          </label>
        )}
        <div className="ms-auto flex items-center gap-2">
          {ticked.length < 2 && <span className="text-sm text-slate-600">{t('images.pickTwo', { count: ticked.length })}</span>}
          <Button variant="secondary" disabled={ticked.length !== 2} onClick={() => setViewing(ticked)}>
            {t('images.compare')}
          </Button>
        </div>
      </div>
      {list.isPending ? (
        <div className="flex justify-center p-8"><Spinner className="size-6" /></div>
      ) : shown.length > 0 ? (
        <ul className="grid grid-cols-1 gap-4 sm:grid-cols-2 lg:grid-cols-3 xl:grid-cols-4">
          {shown.map((image) => (
            <ImageCard
              key={image.id}
              image={image}
              locked={locked}
              ticked={ticked.includes(image.id)}
              onTick={() => setTicked((current) => toggleTick(current, image.id))}
              onOpen={() => setViewing([image.id])}
              onSaveCopy={() => void saveCopy(image)}
              onEdit={() => setEditing(image)}
              onDelete={() => setDeleting(image)}
            />
          ))}
        </ul>
      ) : (
        <p className="rounded-xl border-2 border-dashed border-slate-300 p-8 text-center text-slate-600">{t('images.empty')}</p>
      )}
      {viewed.length > 0 && <ImageViewer images={viewed} onClose={() => setViewing(null)} onSaveCopy={(image) => void saveCopy(image)} />}
      {importing && (
        <ImageImportDialog
          patientId={patientId}
          visitId={visitId}
          onClose={() => setImporting(false)}
          onDone={async (count) => {
            setImporting(false);
            await refresh();
            if (count > 0) notify(t('images.imported', { count }));
          }}
          onStored={refresh}
        />
      )}
      {editing && (
        <ImageEditDialog
          image={editing}
          onClose={() => setEditing(null)}
          onDone={async () => {
            setEditing(null);
            await refresh();
            notify(t('common.saved'));
          }}
        />
      )}
      <ConfirmDialog
        open={deleting !== null}
        danger
        message={t('images.deleteConfirm', { name: deleting ? imageName(deleting) : '' })}
        confirmLabel={t('common.delete')}
        onConfirm={() => deleting && void remove(deleting)}
        onCancel={() => setDeleting(null)}
      />
    </section>
  );
}
