import { describe, expect, it } from 'vitest';
import { initTranslations } from '../../lib/i18n/translations';
import {
  clockWarningTexts,
  devicesLine,
  failedRunText,
  importedText,
  minutesAhead,
  resultLine,
  showsConflictsLink,
} from './status';

const i18n = initTranslations('en');
const en = { t: i18n.getFixedT('en'), exists: (key: string) => i18n.exists(key, { lng: 'en' }) };
const ar = { t: i18n.getFixedT('ar'), exists: (key: string) => i18n.exists(key, { lng: 'ar' }) };
const plain = (n: number) => String(n);

describe('sync screen rules', () => {
  it('rounds the minutes ahead half up', () => {
    const cases: [number, number][] = [
      [150_000, 3],
      [89_999, 1],
      [90_000, 2],
      [29_999, 0],
      [0, 0],
    ];
    for (const [ms, minutes] of cases) expect(minutesAhead(ms), String(ms)).toBe(minutes);
    expect(
      clockWarningTexts(en.t, plain, [
        {
          fileName: 'a',
          senderName: null,
          blobsReceived: 0,
          apply: {
            changed: 0,
            conflicts: 0,
            hooks: { duplicates: 0 },
            warnings: [
              { kind: 'clockAhead', device: 'Doctor 2', aheadMs: 89_999 },
              { kind: 'ownClockAhead', aheadMs: 5 },
            ],
          },
        },
      ]),
    ).toEqual(['The clock of "Doctor 2" is about 1 minutes ahead. Check its date and time.']);
  });

  it('links to the conflicts for open conflicts and for overwritten values alone', () => {
    const zero = { schedule: 0, numbers: 0, duplicates: 0, overwritten: 0 };
    expect(showsConflictsLink(zero)).toBe(false);
    for (const key of ['schedule', 'numbers', 'duplicates', 'overwritten'] as const)
      expect(showsConflictsLink({ ...zero, [key]: 2 }), key).toBe(true);
  });

  it('names the devices, "?" for one without a name, this one and a removed one marked', () => {
    const devices = [
      { id: '1', name: 'Reception', isThisDevice: false, status: 'active' },
      { id: '2', name: null, isThisDevice: false, status: 'active' },
      { id: '3', name: 'Doctor 2', isThisDevice: true, status: 'active' },
      { id: '4', name: '', isThisDevice: false, status: 'active' },
      { id: '5', name: 'Old laptop', isThisDevice: false, status: 'revoked' },
    ];
    expect(devicesLine(en.t, devices)).toBe(
      'Devices: \u2068Reception\u2069 · \u2068?\u2069 · \u2068Doctor 2\u2069 (this device) · \u2068?\u2069 · \u2068Old laptop\u2069 (removed)',
    );
    expect(devicesLine(ar.t, devices.slice(2, 3))).toBe('الأجهزة: \u2068Doctor 2\u2069 (هذا الجهاز)');
    expect(devicesLine(ar.t, devices.slice(4))).toBe('الأجهزة: \u2068Old laptop\u2069 (أُزيل)');
    // The identities a restore left behind: this computer's own, and another's.
    const restored = [
      { id: '6', name: 'Reception', isThisDevice: false, status: 'discarded', isFormerThisDevice: true },
      { id: '7', name: 'Reception', isThisDevice: true, status: 'active' },
      { id: '8', name: 'Surgery', isThisDevice: false, status: 'discarded' },
    ];
    expect(devicesLine(en.t, restored)).toBe(
      'Devices: \u2068Reception\u2069 (this computer before the restore) · \u2068Reception\u2069 (this device) · \u2068Surgery\u2069 (no longer in use)',
    );
    expect(devicesLine(ar.t, restored.slice(2))).toBe('الأجهزة: \u2068Surgery\u2069 (لم يعد مستخدمًا)');
    // On another computer the restored one's former row is that computer before its restore.
    const elsewhere = [
      { id: '6', name: 'Reception', isThisDevice: false, status: 'discarded', restoredAs: '7' },
      { id: '7', name: 'Front desk', isThisDevice: false, status: 'active' },
      { id: '8', name: 'Surgery', isThisDevice: true, status: 'active' },
      { id: '9', name: 'Laptop', isThisDevice: false, status: 'discarded', restoredAs: 'not-listed' },
    ];
    expect(devicesLine(en.t, elsewhere)).toBe(
      'Devices: \u2068Reception\u2069 (“\u2068Front desk\u2069” before its restore) · \u2068Front desk\u2069 · \u2068Surgery\u2069 (this device) · \u2068Laptop\u2069 (no longer in use)',
    );
    expect(devicesLine(ar.t, elsewhere.slice(0, 2))).toBe(
      'الأجهزة: \u2068Reception\u2069 («\u2068Front desk\u2069» قبل استعادته) · \u2068Front desk\u2069',
    );
    // Refused as removed before its own row says so: only this computer is marked.
    expect(devicesLine(en.t, devices.slice(0, 3), true)).toBe(
      'Devices: \u2068Reception\u2069 · \u2068?\u2069 · \u2068Doctor 2\u2069 (this device) (removed)',
    );
  });

  it('adds the images to the result line only when any moved', () => {
    const counts = { sent: 1, received: 2, conflicts: 3, duplicates: 4 };
    expect(resultLine(en.t, plain, counts)).toEqual({
      main: 'Sent 1 · Received 2 · Conflicts merged 3 · Possible duplicates 4',
      images: null,
    });
    expect(resultLine(en.t, plain, { ...counts, blobsSent: 0, blobsReceived: 5 }).images).toBe(
      'Images sent 0, received 5',
    );
    expect(
      importedText(en.t, plain, { apply: { changed: 7, conflicts: 1, hooks: { duplicates: 2 } }, blobsReceived: 3 }),
    ).toBe('Changes received: 7. Conflicts merged: 1. Possible duplicates: 2. Images: 3.');
  });

  it('writes the held-back batches in every plural form', () => {
    expect(en.t('sync.quarantine.body', { device: 'B', count: 1 })).toMatch(
      /^B: 1 batch is held back.*it is applied after that\.$/,
    );
    expect(en.t('sync.quarantine.body', { device: 'B', count: 2 })).toMatch(
      /^B: 2 batches are held back.*they are applied/,
    );
    const arabic: [number, string][] = [
      [0, 'لا توجد دفعات'],
      [1, 'دفعة واحدة'],
      [2, 'دفعتان'],
      [3, '3 دفعات'],
      [11, '11 دفعة'],
      [100, '100 دفعة'],
    ];
    for (const [count, text] of arabic)
      expect(ar.t('sync.quarantine.body', { device: 'B', count }), String(count)).toContain(text);
    expect(ar.t('sync.quarantine.body', { device: 'B', count: 2 })).toContain('وستُطبَّقان');
  });

  it('translates a failed run, falling back to the generic text and to the raw code', () => {
    const exists = (key: string) => en.exists(key);
    expect(failedRunText(en.t, exists, 'sync_corrupt')).toBe(
      'The sync data is damaged or was made with another clinic key. Nothing was changed.',
    );
    expect(failedRunText(en.t, exists, null)).toBe(
      'Something went wrong and the action did not finish. Your data is safe. Try again.',
    );
    expect(failedRunText(en.t, exists, 'disk_gone')).toBe('disk_gone');
    expect(failedRunText(ar.t, (key) => ar.exists(key), 'sync_io')).toBe('تعذّرت قراءة الملف أو كتابته.');
  });
});
