export { TRASH_KEY, trashQuery } from './queries';
export type { TrashItem } from './queries';
