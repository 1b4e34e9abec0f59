// PrinterAdjustPanel: the margin and scale correction of each printer of this
// computer, saved per printer, and the test print that shows its effect.
import { useQueryClient } from '@tanstack/react-query';
import { Printer } from 'lucide-react';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { commands } from '../../lib/client/command_client';
import { useErrorText } from '../../lib/i18n/hooks';
import { useToast } from '../../lib/toast/ToastProvider';
import { DEFAULT_PRINTER_ADJUST, type PrinterAdjust } from '../../shared/print/geometry';
import { Button } from '../../shared/ui/Button';
import { Callout } from '../../shared/ui/Callout';
import { Spinner } from '../../shared/ui/Spinner';
import { numberOfEntry, PRINT_PREFS_KEY, usePrintersQuery, usePrintPrefsQuery } from './print_environment';
import { openPrinterTestPrint } from './requests';

type AdjustField = keyof PrinterAdjust;

const RANGES: Record<AdjustField, { min: number; max: number; step: number }> = {
  offsetTopMm: { min: -20, max: 20, step: 0.5 },
  offsetSideMm: { min: -20, max: 20, step: 0.5 },
  scalePct: { min: 50, max: 150, step: 1 },
};

// A comma is a decimal point; an empty or unreadable entry counts as 0;
// the result is clamped to the field's range and a scale is whole.
export function readAdjustEntry(field: AdjustField, text: string): number {
  const parsed = numberOfEntry(text);
  const value = text.trim() === '' || !Number.isFinite(parsed) ? 0 : parsed;
  const { min, max } = RANGES[field];
  const clamped = Math.min(max, Math.max(min, value));
  return field === 'scalePct' ? Math.round(clamped) : clamped;
}

export function PrinterAdjustPanel() {
  const { t } = useTranslation();
  const errorText = useErrorText();
  const notify = useToast();
  const client = useQueryClient();
  const printers = usePrintersQuery();
  const prefs = usePrintPrefsQuery();
  const [picked, setPicked] = useState<string | null>(null);
  const [pending, setPending] = useState<PrinterAdjust | null>(null);
  // The text being typed in a field, kept until it loses the focus, so that
  // "2," or "-" can become "2,5" or "-3".
  const [typing, setTyping] = useState<{ field: AdjustField; text: string } | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const list = printers.data ?? [];
  const shown =
    list.find((entry) => entry.name === picked)?.name ??
    (list.find((entry) => entry.isDefault) ?? list[0])?.name ??
    null;
  const stored = shown !== null ? prefs.data?.printers?.[shown] : undefined;
  const values = pending ?? stored ?? DEFAULT_PRINTER_ADJUST;

  const send = async (adjust: PrinterAdjust) => {
    if (shown === null) return;
    setError(null);
    setBusy(true);
    try {
      await commands.printPrinterAdjustSet(shown, adjust);
      await client.invalidateQueries({ queryKey: PRINT_PREFS_KEY });
      setPending(null);
      setTyping(null);
      notify(t('common.saved'));
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setBusy(false);
    }
  };

  const field = (name: AdjustField, label: string) => (
    <label className="flex flex-col gap-1 text-sm">
      <span className="font-medium text-slate-700">{label}</span>
      <input
        autoComplete="off"
        type="text"
        inputMode="decimal"
        dir="ltr"
        className="w-32 rounded-md border border-slate-300 px-2 py-1.5"
        data-min={RANGES[name].min}
        data-max={RANGES[name].max}
        data-step={RANGES[name].step}
        value={typing?.field === name ? typing.text : String(values[name])}
        onChange={(event) => {
          setTyping({ field: name, text: event.target.value });
          setPending({
            ...(pending ?? stored ?? DEFAULT_PRINTER_ADJUST),
            [name]: readAdjustEntry(name, event.target.value),
          });
        }}
        onBlur={() => setTyping(null)}
      />
    </label>
  );

  return (
    <div className="flex flex-col gap-3" data-printers-panel="">
      <div>
        <h3 className="font-semibold">{t('print.printersTitle')}</h3>
        <p className="text-sm text-slate-600">{t('print.printersHint')}</p>
      </div>
      {printers.isPending ? (
        <Spinner className="size-5" />
      ) : list.length === 0 ? (
        <Callout tone="warning">{t('print.noPrinters')}</Callout>
      ) : (
        <>
          <label className="flex flex-col gap-1 text-sm">
            <span className="font-medium text-slate-700">{t('print.printer')}</span>
            <select
              className="max-w-sm rounded-md border border-slate-300 bg-white px-2 py-1.5"
              value={shown ?? ''}
              onChange={(event) => {
                setPicked(event.target.value);
                setPending(null);
                setTyping(null);
              }}
            >
              {list.map((entry) => (
                <option key={entry.name} value={entry.name}>
                  {entry.isDefault ? t('print.defaultPrinter', { name: entry.name }) : entry.name}
                </option>
              ))}
            </select>
          </label>
          <div className="flex flex-wrap gap-4">
            {field('offsetTopMm', t('print.offsetTop'))}
            {field('offsetSideMm', t('print.offsetSide'))}
            {field('scalePct', t('print.scale'))}
          </div>
          {error && <Callout tone="danger">{error}</Callout>}
        </>
      )}
      {!printers.isPending && (
        <div className="flex flex-wrap gap-2">
          {list.length > 0 && (
            <>
              <Button disabled={pending === null || busy} onClick={() => pending && void send(pending)}>
                {t('common.save')}
              </Button>
              <Button
                variant="secondary"
                disabled={(stored === undefined && pending === null) || busy}
                onClick={() => void send(DEFAULT_PRINTER_ADJUST)}
              >
                {t('print.resetAdjust')}
              </Button>
            </>
          )}
          {/* Without a printer the test page still shows the letterhead and the paper's printable width as PDF. */}
          <Button
            variant="secondary"
            icon={<Printer className="size-4" aria-hidden="true" />}
            onClick={() => openPrinterTestPrint(shown)}
          >
            {t('print.testPrint')}
          </Button>
        </div>
      )}
    </div>
  );
}
