// The print dialog host of the layout: a fresh dialog for every request the
// slot holds, nothing while it is empty.
import { PrintDialog } from './PrintDialog';
import { usePrintSlotEntry } from './request_slot';

export function PrintDialogHost() {
  const entry = usePrintSlotEntry();
  return entry ? <PrintDialog key={entry.serial} request={entry.request} /> : null;
}
