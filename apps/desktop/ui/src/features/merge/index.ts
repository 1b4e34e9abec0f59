export { survivorOfPair } from './merge_rows';
export { MERGE_FIELD_LABELS, MERGE_FIELDS } from './merge_rows';
