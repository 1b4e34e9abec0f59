// What other areas use of the sync screens.
export { OlderCopyNotice } from './OlderCopyNotice';
