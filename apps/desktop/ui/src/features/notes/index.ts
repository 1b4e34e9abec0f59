export { NotesPanel } from './NotesPanel';
export { NoteTemplatesSection } from './NoteTemplatesSection';
export { useToothLabel } from './tooth_label';
