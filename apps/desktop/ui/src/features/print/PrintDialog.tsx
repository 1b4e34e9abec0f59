// PrintDialog: the language step, then the preview beside the choice of
// paper, printer and copies, with Print and Save as PDF. It remembers
// nothing itself: print_run records the choices of a finished job.
import { useQuery } from '@tanstack/react-query';
import { FileDown, Printer } from 'lucide-react';
import { lazy, Suspense, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { commands } from '../../lib/client/command_client';
import { useErrorText } from '../../lib/i18n/hooks';
import { useToast } from '../../lib/toast/ToastProvider';
import { DEFAULT_PRINTER_ADJUST, papersByKind, type PaperName, type PrinterAdjust } from '../../shared/print/geometry';
import { Button } from '../../shared/ui/Button';
import { Callout } from '../../shared/ui/Callout';
import { ModalDialog } from '../../shared/ui/ModalDialog';
import { Spinner } from '../../shared/ui/Spinner';
import { clinicDigits, composePrint, type PrintChoices } from './compose';
import { DEFAULT_PRINT_SETTINGS } from './letterhead';
import type { PrintLanguage, PrintModel } from './models';
import {
  initialPaper,
  initialPrinter,
  NO_PRINTER,
  printTimesQuery,
  readCopies,
  usePrintEnvironment,
} from './print_environment';
import { closePrintDialog, type PrintRequest } from './request_slot';

interface PrintOutcome {
  pdfBase64: string | null;
  done: boolean;
  heightMm: number;
}

type Running = 'print' | 'save' | null;

// The PDF reader loads with the first preview, not with the layout that
// hosts the dialog on every screen.
const PdfPreview = lazy(() => import('./PdfPreview').then((module) => ({ default: module.PdfPreview })));

const LANGUAGE_NAMES: Record<PrintLanguage, string> = { ar: 'العربية', en: 'English' };

export function PrintDialog({ request }: { request: PrintRequest }) {
  const { t } = useTranslation();
  const errorText = useErrorText();
  const notify = useToast();
  const env = usePrintEnvironment();
  const [language, setLanguage] = useState<PrintLanguage | null>(null);
  const [paperChoice, setPaperChoice] = useState<PaperName | null>(null);
  const [printerChoice, setPrinterChoice] = useState<string | null>(null);
  const [copies, setCopies] = useState(1);
  const [copiesText, setCopiesText] = useState<string | null>(null);
  const [running, setRunning] = useState<Running>(null);
  const [preview, setPreview] = useState<{ busy: boolean; pdf: string | null; error: string | null }>({
    busy: false,
    pdf: null,
    error: null,
  });
  // The preview PDF whose first page is on the screen; until then (the reader
  // loading, the page drawing) the preview still reads as being prepared.
  const [drawnPdf, setDrawnPdf] = useState<string | null>(null);

  // One load per language for the dialog's life; a failed load stays failed.
  const loads = useRef(new Map<PrintLanguage, Promise<PrintModel>>());
  const digits = clinicDigits(env.settings.data);
  const loadModel = (lang: PrintLanguage) => {
    let load = loads.current.get(lang);
    if (!load) {
      load = request.load(lang, digits);
      load.catch(() => undefined);
      loads.current.set(lang, load);
    }
    return load;
  };

  const times = useQuery({ ...printTimesQuery(request.kind, request.docId), enabled: request.docId !== null });
  const timesKnown = request.docId === null || times.isSuccess || times.isError;
  const copy = request.docId !== null && (times.data ?? 0) > 0;

  const papers = request.papers.length > 0 ? request.papers : papersByKind[request.kind];
  const last = env.prefs.data?.last?.[request.kind];
  const paper = paperChoice ?? initialPaper(last, papers);
  const printers = env.printers.data;
  const printer = printerChoice ?? initialPrinter(last, printers);
  const stored: PrinterAdjust | undefined = printer === NO_PRINTER ? undefined : env.prefs.data?.printers?.[printer];
  const adjust = stored ?? DEFAULT_PRINTER_ADJUST;
  const adjustKey = JSON.stringify(adjust);

  const context = {
    clinic: env.settings.data,
    printSettings: env.printSettings.data ?? DEFAULT_PRINT_SETTINGS,
    logo: env.logo.data ?? null,
  };
  const compose = async (choices: PrintChoices) =>
    composePrint(request, await loadModel(choices.lang), choices, context);
  const composeRef = useRef(compose);
  composeRef.current = compose;

  // Previews: the newest run alone shows its answer; a closed dialog none.
  const latest = useRef(0);
  useEffect(() => () => void (latest.current = -1), []);
  useEffect(() => {
    if (!env.ready || language === null || !timesKnown) return;
    const run = ++latest.current;
    // A new run drops the last answer: an old failure must not stand over the preview being made.
    setPreview({ busy: true, pdf: null, error: null });
    void (async () => {
      try {
        const job = await composeRef.current({
          lang: language,
          paper,
          copy,
          adjust: JSON.parse(adjustKey) as PrinterAdjust,
        });
        const outcome = await commands.printRun<PrintOutcome>(job.html, job.page, { kind: 'preview' }, job.doc);
        if (run === latest.current) setPreview({ busy: false, pdf: outcome.pdfBase64, error: null });
      } catch (failure) {
        if (run === latest.current) setPreview({ busy: false, pdf: null, error: errorText(failure) });
      }
    })();
  }, [env.ready, language, paper, copy, adjustKey, timesKnown, errorText]);

  const act = async (kind: 'print' | 'save') => {
    if (language === null) return;
    setRunning(kind);
    try {
      const job = await compose({ lang: language, paper, copy, adjust });
      const action =
        kind === 'print'
          ? { kind: 'print', printer, copies }
          : { kind: 'savePdf', name: request.fileName, title: t(`print.saveTitle.${request.kind}`) };
      const outcome = await commands.printRun<PrintOutcome>(job.html, job.page, action, job.doc);
      if (outcome.done) {
        notify(kind === 'print' ? t('print.sent', { printer }) : t('print.saved'));
        closePrintDialog();
        return;
      }
    } catch (failure) {
      notify(errorText(failure), 'error');
    }
    if (latest.current !== -1) setRunning(null);
  };

  const title = t(`print.title.${request.kind}`);
  const defaultLanguage: PrintLanguage = env.settings.data?.settings?.defaultLanguage === 'en' ? 'en' : 'ar';
  const noPrinter = printer === NO_PRINTER;
  const printersLoading = env.printers.isPending;

  if (!env.ready || language === null) {
    return (
      <ModalDialog open title={title} onClose={closePrintDialog}>
        {!env.ready ? (
          <div className="flex justify-center p-6">
            <Spinner className="size-6" />
          </div>
        ) : (
          <div className="flex flex-col gap-4">
            <p className="text-slate-700">{t('print.whichLanguage')}</p>
            <div className="grid grid-cols-2 gap-3">
              {(['ar', 'en'] as const).map((lang) => (
                <button
                  key={lang}
                  type="button"
                  lang={lang}
                  autoFocus={lang === defaultLanguage}
                  data-default={lang === defaultLanguage || undefined}
                  onClick={() => setLanguage(lang)}
                  className={`flex flex-col items-center gap-1 rounded-lg border-2 px-4 py-5 text-lg font-semibold hover:bg-slate-50 ${
                    lang === defaultLanguage ? 'border-sky-700 bg-sky-50' : 'border-slate-200'
                  }`}
                >
                  {LANGUAGE_NAMES[lang]}
                  {lang === defaultLanguage && (
                    <span className="text-xs font-normal text-slate-600">{t('print.orgDefault')}</span>
                  )}
                </button>
              ))}
            </div>
            <div className="flex justify-end">
              <Button variant="secondary" onClick={closePrintDialog}>
                {t('common.cancel')}
              </Button>
            </div>
          </div>
        )}
      </ModalDialog>
    );
  }

  const field = 'w-full rounded-md border border-slate-300 bg-white px-2 py-1.5 text-sm disabled:bg-slate-100';
  const preparing = preview.busy || (preview.pdf !== null && preview.error === null && drawnPdf !== preview.pdf);
  return (
    <ModalDialog
      open
      title={title}
      onClose={closePrintDialog}
      busy={running !== null}
      widthClass="w-[min(68rem,calc(100vw-2rem))]"
      footer={
        <>
          <Button variant="secondary" onClick={closePrintDialog} disabled={running !== null}>
            {t('common.cancel')}
          </Button>
          <Button
            variant="secondary"
            busy={running === 'save'}
            icon={<FileDown className="size-4" aria-hidden="true" />}
            disabled={running !== null || preview.busy}
            onClick={() => void act('save')}
          >
            {t('print.savePdf')}
          </Button>
          <Button
            busy={running === 'print'}
            icon={<Printer className="size-4" aria-hidden="true" />}
            disabled={running !== null || preview.busy || noPrinter}
            onClick={() => void act('print')}
          >
            {t('print.print')}
          </Button>
        </>
      }
    >
      <div className="grid gap-4 md:grid-cols-[minmax(0,1fr)_17rem]">
        <section
          aria-label={t('print.preview')}
          tabIndex={0}
          className="relative h-[max(28rem,min(70vh,44rem))] overflow-auto rounded-lg bg-slate-200 pt-4"
          data-preview-busy={preview.busy || undefined}
          aria-busy={preparing || undefined}
        >
          {preview.error ? (
            <div className="p-4">
              <Callout tone="danger">{preview.error}</Callout>
            </div>
          ) : (
            preview.pdf && (
              <Suspense fallback={null}>
                <PdfPreview pdf={preview.pdf} onDrawn={() => setDrawnPdf(preview.pdf)} />
              </Suspense>
            )
          )}
          {preparing && (
            <div
              data-preview-preparing=""
              className="absolute inset-0 flex flex-col items-center justify-center gap-2 bg-white/70 text-slate-800"
            >
              <Spinner className="size-6" />
              <span role="status">{t('print.previewPreparing')}</span>
            </div>
          )}
        </section>
        <div className="flex flex-col gap-3 text-sm">
          <label className="flex flex-col gap-1">
            <span className="font-medium text-slate-700">{t('print.language')}</span>
            <select
              className={field}
              value={language}
              onChange={(event) => setLanguage(event.target.value as PrintLanguage)}
            >
              {(['ar', 'en'] as const).map((lang) => (
                <option key={lang} value={lang} lang={lang}>
                  {LANGUAGE_NAMES[lang]}
                </option>
              ))}
            </select>
          </label>
          <label className="flex flex-col gap-1">
            <span className="font-medium text-slate-700">{t('print.paper')}</span>
            <select
              className={field}
              value={paper}
              onChange={(event) => setPaperChoice(event.target.value as PaperName)}
            >
              {papers.map((name) => (
                <option key={name} value={name}>
                  {t(`print.papers.${name}`)}
                </option>
              ))}
            </select>
          </label>
          <label className="flex flex-col gap-1">
            <span className="font-medium text-slate-700">{t('print.printer')}</span>
            <select
              className={field}
              value={printer}
              disabled={printersLoading}
              onChange={(event) => setPrinterChoice(event.target.value)}
            >
              {(printers ?? []).length === 0 ? (
                <option value={NO_PRINTER}>{printersLoading ? '' : t('print.noPrinters')}</option>
              ) : (
                (printers ?? []).map((entry) => (
                  <option key={entry.name} value={entry.name}>
                    {entry.isDefault ? t('print.defaultPrinter', { name: entry.name }) : entry.name}
                  </option>
                ))
              )}
            </select>
          </label>
          <label className="flex flex-col gap-1">
            <span className="font-medium text-slate-700">{t('print.copies')}</span>
            <input
              autoComplete="off"
              className={field}
              type="text"
              inputMode="numeric"
              dir="ltr"
              value={copiesText ?? String(copies)}
              onChange={(event) => {
                setCopiesText(event.target.value);
                setCopies(readCopies(event.target.value));
              }}
              onBlur={() => setCopiesText(null)}
            />
          </label>
          {copy && <p className="rounded-md bg-amber-50 p-2 text-amber-900">{t('print.isCopy')}</p>}
          {times.isError && <Callout tone="danger">{errorText(times.error)}</Callout>}
          {stored && <p className="rounded-md bg-sky-50 p-2 text-sky-900">{t('print.adjusted')}</p>}
        </div>
      </div>
    </ModalDialog>
  );
}
