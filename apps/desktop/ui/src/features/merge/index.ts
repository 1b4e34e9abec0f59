export { survivorOfPair } from './merge_rows';
