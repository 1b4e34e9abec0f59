export { DUPLICATES_KEY } from './DuplicatesScreen';
export type { DuplicateReason } from './DuplicatesScreen';
