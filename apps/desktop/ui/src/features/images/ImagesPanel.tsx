// The clinical images of a patient, or of one visit: a gallery with a kind
// filter, ticks for comparing two, the viewer, import, edit, trash and copies.
// A locked file can still be viewed, compared and copied, nothing more.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { Download, ImageOff, Pencil, Plus, Trash2 } from 'lucide-react';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { commands } from '../../app/client/command_client';
import { useErrorText } from '../../app/i18n/hooks';
import { useToast } from '../../app/toast/ToastProvider';
import { useFormat } from '../../shared/format/useFormat';
import { Badge } from '../../shared/ui/Badge';
import { Button } from '../../shared/ui/Button';
import { ConfirmDialog } from '../../shared/ui/ConfirmDialog';
import { Spinner } from '../../shared/ui/Spinner';
import { useToothLabel } from '../notes/tooth_label';
import { IMAGE_CHANGE_PREFIXES, IMAGE_KINDS, imageName, imagesKey, toggleTick, useImageBytes, type ClinicalImage, type ImageKind } from './image';
import { ImageEditDialog, ImageImportDialog } from './ImageDialogs';
import { ImageViewer } from './ImageViewer';

function CardPicture({ image }: { image: ClinicalImage }) {
  const { t } = useTranslation();
  const { url } = useImageBytes(image);
  if (!image.available)
    return (
      <span className="flex flex-col items-center gap-1 text-slate-400">
        <ImageOff className="size-8" aria-hidden="true" />
        <span className="text-xs">{t('attachments.notAvailable')}</span>
      </span>
    );
  return url ? <img src={url} alt="" className="size-full object-contain" /> : <Spinner className="size-6" />;
}

function ImageCard({ image, locked, ticked, onTick, onOpen, onSaveCopy, onEdit, onDelete }: {
  image: ClinicalImage; locked: boolean; ticked: boolean; onTick: () => void; onOpen: () => void; onSaveCopy: () => void; onEdit: () => void; onDelete: () => void;
}) {
  const { t } = useTranslation();
  const format = useFormat();
  const toothLabel = useToothLabel();
  const name = imageName(image);
  const icon = 'size-4';
  return (
    <li data-image={image.id} className={`relative flex flex-col overflow-hidden rounded-xl border bg-white ${ticked ? 'border-sky-600 ring-2 ring-sky-600' : 'border-slate-200'}`}>
      <button type="button" aria-label={name} onClick={onOpen} className="flex h-40 items-center justify-center overflow-hidden bg-black">
        <CardPicture image={image} />
      </button>
      <label className="absolute start-2 top-2 flex items-center gap-1 rounded bg-white/90 px-1 text-xs">
        <input type="checkbox" checked={ticked} onChange={onTick} />
        {t('images.select')}
      </label>
      <div className="flex flex-1 flex-col gap-1 p-3">
        <p className="truncate font-medium text-slate-900" title={name}>{name}</p>
        <div className="flex flex-wrap gap-1">
          <Badge>{t(`images.kinds.${image.kind}`)}</Badge>
          {image.tooth !== null && <Badge>{toothLabel(image.tooth)}</Badge>}
        </div>
        <p className="text-xs text-slate-500">{format.date(image.takenOn)}</p>
        {image.notes && <p className="text-sm text-slate-700">{image.notes}</p>}
        <div className="mt-auto flex gap-1 pt-2">
          <Button variant="ghost" aria-label={t('attachments.saveCopy')} title={t('attachments.saveCopy')} disabled={!image.available} onClick={onSaveCopy}>
            <Download className={icon} aria-hidden="true" />
          </Button>
          {!locked && (
            <>
              <Button variant="ghost" aria-label={t('common.edit')} title={t('common.edit')} onClick={onEdit}>
                <Pencil className={icon} aria-hidden="true" />
              </Button>
              <Button variant="ghost" aria-label={t('common.delete')} title={t('common.delete')} onClick={onDelete}>
                <Trash2 className={icon} aria-hidden="true" />
              </Button>
            </>
          )}
        </div>
      </div>
    </li>
  );
}

export function ImagesPanel({ patientId, visitId, locked = false }: { patientId: string; visitId?: string; locked?: boolean }) {
  const { t } = useTranslation();
  const errorText = useErrorText();
  const notify = useToast();
  const queries = useQueryClient();
  const list = useQuery({
    queryKey: imagesKey(patientId, visitId),
    queryFn: () => (visitId ? commands.imagesForVisit<ClinicalImage[]>(visitId) : commands.imagesForPatient<ClinicalImage[]>(patientId)),
  });
  const [filter, setFilter] = useState<ImageKind | ''>('');
  const [ticked, setTicked] = useState<string[]>([]);
  const [viewing, setViewing] = useState<string[] | null>(null);
  const [importing, setImporting] = useState(false);
  const [editing, setEditing] = useState<ClinicalImage | null>(null);
  const [deleting, setDeleting] = useState<ClinicalImage | null>(null);
  const refresh = () => Promise.all(IMAGE_CHANGE_PREFIXES.map((prefix) => queries.invalidateQueries({ queryKey: [...prefix] })));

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
