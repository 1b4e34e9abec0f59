// On the sync screen, a computer restored from its own backup is told why it
// does not sync yet (the cloud does not know its new identity) and what
// brings it back, as the patients and file-number screens tell it.
import { RestoredNotice, type RestoredFrom } from '../issuer';

export function RestoredComputerNotice({ status }: { status: { relay: string; restoredFrom?: RestoredFrom | null } }) {
  return <RestoredNotice restored={status.restoredFrom} cloud={status.relay !== 'none'} />;
}
