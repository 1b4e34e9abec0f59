// The records of clinical notes and note templates as the commands answer
// them, their queries, and how a tooth is labelled.
import { queryOptions, useQuery } from '@tanstack/react-query';
import { commands } from '../../lib/client/command_client';

export interface ClinicalNote {
  id: string;
  patientId: string;
  visitId: string | null;
  doctorId: string | null;
  tooth: number | null;
  body: string;
  templateId: string | null;
  amendsId: string | null;
  createdAt: number;
  authorId: string | null;
  authorName: string | null;
  editable: boolean;
  locked: boolean;
}

export interface NoteTemplate {
  id: string;
  title: string;
  bodyAr: string | null;
  bodyEn: string | null;
  procedureId: string | null;
}

export interface ChartTooth {
  fdi: number;
  text: string;
}

export interface ChartMeta {
  numbering: string;
  teeth: ChartTooth[];
}

export const NOTES_KEY = ['notes'] as const;
export const visitNotesKey = (visitId: string) => [...NOTES_KEY, 'visit', visitId] as const;
export const NOTE_TEMPLATES_KEY = ['note-templates'] as const;

export function visitNotesQuery(visitId: string) {
  return queryOptions({ queryKey: visitNotesKey(visitId), queryFn: () => commands.notesForVisit<ClinicalNote[]>(visitId) });
}

export function noteTemplatesQuery() {
  return queryOptions({ queryKey: NOTE_TEMPLATES_KEY, queryFn: () => commands.noteTemplatesList<NoteTemplate[]>() });
}

export function useVisitNotes(visitId: string) {
  return useQuery(visitNotesQuery(visitId));
}

// `staleMs` 0 refetches on every showing (the templates section); the note
// form's picker takes an answer younger than 30 seconds as it is.
export function useNoteTemplates(staleMs: number) {
  return useQuery({
    ...noteTemplatesQuery(),
    staleTime: staleMs,
    refetchOnMount: staleMs === 0 ? 'always' : true,
  });
}

// The notes that are not addenda, each with its addenda, in the answer's
// order; an addendum whose note is not in the answer is left out.
export function groupNotes(notes: ClinicalNote[]): { note: ClinicalNote; addenda: ClinicalNote[] }[] {
  const roots = notes.filter((n) => n.amendsId === null);
  return roots.map((note) => ({ note, addenda: notes.filter((n) => n.amendsId === note.id) }));
}
