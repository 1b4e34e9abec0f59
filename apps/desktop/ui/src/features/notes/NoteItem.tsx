// One note of a visit: when and by whom, its tooth, the lock mark, its text,
// its addenda, and what the last answer's flags allow: editing and deleting
// for the author inside 24 hours, an addendum once locked.
import { Lock, Pencil, Trash2 } from 'lucide-react';
import { useId, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { commands } from '../../lib/client/command_client';
import { useErrorText } from '../../lib/i18n/hooks';
import { useToast } from '../../lib/toast/ToastProvider';
import { useRefreshNotes } from '../../lib/cache/refresh_groups';
import { useFormat } from '../../shared/format/useFormat';
import { Badge } from '../../shared/ui/Badge';
import { Button } from '../../shared/ui/Button';
import { ConfirmDialog } from '../../shared/ui/ConfirmDialog';
import { rowControlName } from '../../shared/ui/row_name';
import type { ClinicalNote } from './notes';
import { useToothLabel } from './tooth_label';

const FIELD = 'w-full rounded-md border border-slate-300 px-2 py-1.5';

function NoteMetaLine({ note }: { note: ClinicalNote }) {
  const format = useFormat();
  const label = useToothLabel();
  return (
    <p className="flex flex-wrap items-center gap-2 text-sm text-slate-500" data-field="note-meta">
      <span>{format.dateTime(note.createdAt, { dateStyle: 'medium', timeStyle: 'short' })}</span>
      {note.authorName !== null && <span>{note.authorName}</span>}
      {note.tooth !== null && <Badge>{label(note.tooth)}</Badge>}
    </p>
  );
}

function NoteBody({ text }: { text: string }) {
  return (
    <p dir="auto" className="whitespace-pre-wrap break-words text-slate-900">
      {text}
    </p>
  );
}

export function NoteItem({ note, addenda }: { note: ClinicalNote; addenda: ClinicalNote[] }) {
  const { t } = useTranslation();
  const errorText = useErrorText();
  const notify = useToast();
  const refresh = useRefreshNotes();
  const editId = useId();
  const addendumId = useId();
  const [editing, setEditing] = useState<string | null>(null);
  const [confirming, setConfirming] = useState(false);
  const [addendumOpen, setAddendumOpen] = useState(false);
  const [addendum, setAddendum] = useState('');
  const [busy, setBusy] = useState(false);
  const format = useFormat();
  // A note is told apart from the others by when and by whom it was written.
  const noteName = [format.dateTime(note.createdAt, { dateStyle: 'medium', timeStyle: 'short' }), note.authorName]
    .filter(Boolean)
    .join(' · ');

  const run = async (work: () => Promise<unknown>, done: () => void) => {
    setBusy(true);
    try {
      await work();
      await refresh();
      done();
    } catch (error) {
      notify(errorText(error), 'error');
    } finally {
      setBusy(false);
    }
  };

  // The text goes as typed, with the note's own tooth, which an edit always rewrites.
  const saveEdit = () =>
    void run(
      () => commands.noteUpdate(note.id, editing ?? '', note.tooth),
      () => setEditing(null),
    );
  const remove = () => {
    setConfirming(false);
    void run(
      () => commands.noteDelete(note.id),
      () => notify(t('common.movedToTrash')),
    );
  };
  const saveAddendum = () =>
    void run(
      () => commands.noteAddendum(note.id, addendum),
      () => {
        setAddendum('');
        setAddendumOpen(false);
      },
    );

  return (
    <li data-note={note.id} className="flex flex-col gap-2 rounded-md border border-slate-200 p-3">
      <div className="flex items-start justify-between gap-2">
        <NoteMetaLine note={note} />
        <span className="flex shrink-0 items-center gap-1">
          {note.locked && (
            <span
              title={t('notes.lockedHint')}
              data-field="note-locked"
              className="inline-flex items-center gap-1 text-sm text-slate-600"
            >
              <Lock aria-hidden="true" className="size-4" />
              {t('notes.locked')}
            </span>
          )}
          {note.editable && editing === null && (
            <>
              <Button
                variant="ghost"
                className="px-2"
                icon={<Pencil aria-hidden="true" className="size-4" />}
                aria-label={rowControlName(t('common.edit'), noteName)}
                onClick={() => setEditing(note.body)}
              >
                {t('common.edit')}
              </Button>
              <Button
                variant="ghost"
                className="px-2"
                icon={<Trash2 aria-hidden="true" className="size-4" />}
                aria-label={rowControlName(t('common.delete'), noteName)}
                onClick={() => setConfirming(true)}
              >
                {t('common.delete')}
              </Button>
            </>
          )}
        </span>
      </div>
      {editing === null ? (
        <NoteBody text={note.body} />
      ) : (
        <div className="flex flex-col gap-2">
          <label htmlFor={editId} className="sr-only">
            {t('notes.body')}
          </label>
          <textarea
            autoComplete="off"
            id={editId}
            rows={5}
            dir="auto"
            className={FIELD}
            value={editing}
            onChange={(e) => setEditing(e.target.value)}
          />
          <div className="flex justify-end gap-2">
            <Button variant="secondary" onClick={() => setEditing(null)}>
              {t('common.cancel')}
            </Button>
            <Button disabled={busy} busy={busy} onClick={saveEdit}>
              {t('common.save')}
            </Button>
          </div>
        </div>
      )}
      {addenda.length > 0 && (
        <ul className="flex flex-col gap-2 border-s-2 border-slate-200 ps-3">
          {addenda.map((a) => (
            <li key={a.id} data-addendum={a.id} className="flex flex-col gap-1">
              <span className="text-xs font-semibold uppercase text-slate-600">{t('notes.addendum')}</span>
              <NoteMetaLine note={a} />
              <NoteBody text={a.body} />
            </li>
          ))}
        </ul>
      )}
      {note.locked &&
        (addendumOpen ? (
          <div className="flex flex-col gap-2">
            <label htmlFor={addendumId} className="text-sm font-medium text-slate-700">
              {t('notes.addendum')}
            </label>
            <textarea
              autoComplete="off"
              id={addendumId}
              rows={3}
              autoFocus
              dir="auto"
              className={FIELD}
              placeholder={t('notes.addendumPlaceholder')}
              value={addendum}
              onChange={(e) => setAddendum(e.target.value)}
            />
            <div className="flex justify-end gap-2">
              <Button variant="secondary" onClick={() => setAddendumOpen(false)}>
                {t('common.cancel')}
              </Button>
              <Button disabled={busy || addendum.trim() === ''} busy={busy} onClick={saveAddendum}>
                {t('common.save')}
              </Button>
            </div>
          </div>
        ) : (
          <div>
            <Button variant="link" onClick={() => setAddendumOpen(true)}>
              {t('notes.addAddendum')}
            </Button>
          </div>
        ))}
      <ConfirmDialog
        open={confirming}
        title={t('common.confirm')}
        message={t('notes.deleteConfirm')}
        confirmLabel={t('common.delete')}
        danger
        onConfirm={remove}
        onCancel={() => setConfirming(false)}
      />
    </li>
  );
}
