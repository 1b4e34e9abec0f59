// The visit screen's clinical notes: the new-note form and the visit's notes,
// each with its addenda.
import { Plus } from 'lucide-react';
import { useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Button } from '../../shared/ui/Button';
import { headingOf, useFocusAfter } from '../../shared/ui/focus_after';
import { Spinner } from '../../shared/ui/Spinner';
import { NewNoteForm } from './NewNoteForm';
import { NoteItem } from './NoteItem';
import { groupNotes, useVisitNotes } from './notes';

export function NotesPanel({ patientId, visitId }: { patientId: string; visitId: string }) {
  const { t } = useTranslation();
  const [writing, setWriting] = useState(false);
  const notes = useVisitNotes(visitId);
  const area = useRef<HTMLElement>(null);
  // The form's buttons leave with it: "New note" takes the focus back.
  const focusNext = useFocusAfter(writing);
  const closeForm = () => {
    setWriting(false);
    focusNext(() => area.current?.querySelector<HTMLElement>('button[data-new-note]') ?? headingOf(area.current));
  };
  // A list that cannot be read shows as empty.
  const groups = groupNotes(notes.data ?? []);
  return (
    <section
      ref={area}
      aria-label={t('notes.title')}
      data-panel="notes"
      className="flex flex-col gap-3 rounded-xl border border-slate-200 bg-white p-4"
    >
      <div className="flex items-center justify-between gap-2">
        <h2 className="font-semibold text-slate-900">{t('notes.title')}</h2>
        {!writing && (
          <Button
            variant="secondary"
            data-new-note
            icon={<Plus aria-hidden="true" className="size-4" />}
            onClick={() => setWriting(true)}
          >
            {t('notes.new')}
          </Button>
        )}
      </div>
      {writing && <NewNoteForm patientId={patientId} visitId={visitId} onClose={closeForm} />}
      {notes.isPending ? (
        <div className="flex justify-center p-4">
          <Spinner className="size-6" />
        </div>
      ) : groups.length === 0 ? (
        !writing && <p className="text-slate-600">{t('notes.empty')}</p>
      ) : (
        <ul className="flex flex-col gap-3">
          {groups.map(({ note, addenda }) => (
            <NoteItem key={note.id} note={note} addenda={addenda} />
          ))}
        </ul>
      )}
    </section>
  );
}
