// The commands a print dialog or the printing section reads, answered by the
// fake bridge from one changeable environment.
import type { FakeBridge } from '../../test/fake_bridge';
import { DEFAULT_PRINT_SETTINGS, type PrintSettings } from './letterhead';
import type { InstalledPrinter, PrintPrefs } from './print_environment';

export interface PrintWorld {
  printers: InstalledPrinter[] | 'fail';
  prefs: PrintPrefs;
  printSettings: PrintSettings;
  logo: string | null;
  times: number;
  defaultLanguage: 'ar' | 'en';
  outcome: (action: Record<string, unknown>) => { ok: unknown } | { error: { code: string; message: string } };
}

export function printWorld(bridge: FakeBridge, overrides: Partial<PrintWorld> = {}): PrintWorld {
  const world: PrintWorld = {
    printers: [{ name: 'Front desk', isDefault: true }],
    prefs: { last: {}, printers: {} },
    printSettings: DEFAULT_PRINT_SETTINGS,
    logo: null,
    times: 0,
    defaultLanguage: 'ar',
    outcome: (action) => ({
      ok: { pdfBase64: action.kind === 'preview' ? 'JVBERi0=' : null, done: true, heightMm: 297 },
    }),
    ...overrides,
  };
  bridge.answer('settings_get', () => ({
    ok: {
      settings: { digits: 'latn', timezone: 'Africa/Cairo', defaultLanguage: world.defaultLanguage },
      profile: {
        nameAr: 'عيادة النور',
        nameEn: 'Al Noor Clinic',
        addressAr: null,
        addressEn: null,
        phones: ['+20223456789'],
        taxRegistrationNo: null,
      },
    },
  }));
  bridge.answer('print_settings_get', () => ({ ok: world.printSettings }));
  bridge.answer('print_logo_get', () => ({ ok: world.logo }));
  bridge.answer('print_prefs_get', () => ({ ok: world.prefs }));
  bridge.answer('printers_list', () =>
    world.printers === 'fail'
      ? { error: { code: 'internal', message: 'printing: no spooler' } }
      : { ok: world.printers },
  );
  bridge.answer('print_times', () => ({ ok: world.times }));
  bridge.answer('print_run', (args) => world.outcome(args.action as Record<string, unknown>));
  return world;
}
