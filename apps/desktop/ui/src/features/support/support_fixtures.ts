// Update statuses for the support screens' tests.
import type { UpdateStatus } from './update_status';

export function updateStatus(change: Partial<UpdateStatus> = {}): UpdateStatus {
  return {
    currentVersion: '1.4.0',
    configured: true,
    available: null,
    scheduledOnClose: false,
    lastCheckMs: null,
    lastError: null,
    justUpdated: null,
    installed: true,
    ...change,
  };
}

export const AVAILABLE = { version: '1.5.0', notesEn: 'Faster search\nNew receipts', notesAr: 'بحث أسرع\nإيصالات جديدة' };
