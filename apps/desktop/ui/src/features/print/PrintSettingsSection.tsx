// The printing section of the settings screen: what the letterhead and the
// footer show, the clinic logo, a live preview of a sample invoice, and the
// printers of this computer.
import { useQueryClient } from '@tanstack/react-query';
import { useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { commands } from '../../lib/client/command_client';
import { useErrorText, useLanguage } from '../../lib/i18n/hooks';
import { useToast } from '../../lib/toast/ToastProvider';
import { DEFAULT_PRINTER_ADJUST, type PaperName } from '../../shared/print/geometry';
import { Button } from '../../shared/ui/Button';
import { Callout } from '../../shared/ui/Callout';
import { Spinner } from '../../shared/ui/Spinner';
import { clinicDigits } from './compose';
import { buildLetterhead, usableLogo, type PrintSettings } from './letterhead';
import type { PrintLanguage } from './models';
import {
  PRINT_LOGO_KEY,
  PRINT_SETTINGS_KEY,
  useClinicSettingsQuery,
  usePrintLogoQuery,
  usePrintSettingsQuery,
} from './print_environment';
import { PrinterAdjustPanel } from './PrinterAdjustPanel';
import { renderPrintDocument } from './renderer';
import { PAPERS } from '../../shared/print/measure';
import { interfaceFontFaces, previewFit, previewPage, sampleInvoice } from './sample_invoice';

const FLAGS = ['showLogo', 'showName', 'showAddress', 'showPhones', 'showTaxNumber', 'showFooter'] as const;
const PREVIEW_PAPERS: PaperName[] = ['a4', 'a5', 'thermal80'];
export const FOOTER_LIMIT = 500;

export function PrintSettingsSection() {
  const { t } = useTranslation();
  return (
    <section className="rounded-xl border border-slate-200 bg-white p-5" aria-labelledby="print-settings-title">
      <h2 id="print-settings-title" className="text-lg font-semibold">
        {t('print.settingsTitle')}
      </h2>
      <p className="mb-4 text-sm text-slate-600">{t('print.settingsHint')}</p>
      <LetterheadEditor />
      <div className="mt-6 border-t border-slate-200 pt-5">
        <PrinterAdjustPanel />
      </div>
    </section>
  );
}

function LetterheadEditor() {
  const { t } = useTranslation();
  const errorText = useErrorText();
  const notify = useToast();
  const client = useQueryClient();
  const clinic = useClinicSettingsQuery();
  const stored = usePrintSettingsQuery();
  const logoQuery = usePrintLogoQuery();
  const [edited, setEdited] = useState<PrintSettings | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const interfaceLanguage = useLanguage();
  const [previewLang, setPreviewLang] = useState<PrintLanguage>(interfaceLanguage);
  const [previewPaper, setPreviewPaper] = useState<PaperName>('a5');
  const frameRef = useRef<HTMLIFrameElement>(null);
  const [frameWidth, setFrameWidth] = useState(0);
  const ready = edited !== null && clinic.data !== undefined;
  useEffect(() => {
    const frame = frameRef.current;
    if (!frame || typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(() => setFrameWidth(frame.clientWidth));
    observer.observe(frame);
    return () => observer.disconnect();
  }, [ready]);

  // The record is taken from the first answer only; later answers are what
  // "changed" compares against.
  useEffect(() => {
    if (edited === null && stored.data) setEdited(stored.data);
  }, [edited, stored.data]);

  const logo = usableLogo(logoQuery.data);
  const changed =
    edited !== null && stored.data !== undefined && JSON.stringify(edited) !== JSON.stringify(stored.data);

  const preview = useMemo(() => {
    if (!edited || !clinic.data) return '';
    const html = renderPrintDocument(sampleInvoice(previewLang, Date.now()), {
      lang: previewLang,
      digits: clinicDigits(clinic.data),
      timeZone: clinic.data.settings?.timezone || 'Africa/Cairo',
      paper: previewPaper,
      letterhead: buildLetterhead(previewLang, clinic.data.profile, edited, logo),
      copy: false,
      thermalLogo: edited.thermalLogo,
      adjust: DEFAULT_PRINTER_ADJUST,
    });
    const fit = previewFit(frameWidth, PAPERS[previewPaper].widthMm);
    return previewPage(html, interfaceFontFaces(document), previewPaper === 'thermal80', fit);
  }, [edited, clinic.data, logo, previewLang, previewPaper, frameWidth]);

  if (!edited || !clinic.data) {
    return (
      <div className="flex justify-center p-6">
        <Spinner className="size-6" />
      </div>
    );
  }

  const set = (change: Partial<PrintSettings>) => setEdited({ ...edited, ...change });
  const save = async () => {
    setError(null);
    setSaving(true);
    try {
      await commands.printSettingsSave(edited);
      await client.invalidateQueries({ queryKey: PRINT_SETTINGS_KEY });
      notify(t('common.saved'));
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setSaving(false);
    }
  };
  const pick = async () => {
    setError(null);
    try {
      const picked = await commands.printLogoPick<string | null>(t('print.chooseLogo'));
      if (picked) client.setQueryData(PRINT_LOGO_KEY, picked);
    } catch (failure) {
      setError(errorText(failure));
    }
  };
  const remove = async () => {
    setError(null);
    try {
      await commands.printLogoClear();
      client.setQueryData(PRINT_LOGO_KEY, null);
    } catch (failure) {
      setError(errorText(failure));
    }
  };

  const area = 'w-full rounded-md border border-slate-300 px-2 py-1.5 text-sm';
  const select = 'rounded-md border border-slate-300 bg-white px-2 py-1 text-sm';
  return (
    <div className="grid gap-6 lg:grid-cols-[minmax(0,1fr)_minmax(0,1fr)]">
      <div className="flex min-w-0 flex-col gap-4">
        <div>
          <h3 className="font-semibold">{t('print.letterhead')}</h3>
          <p className="text-sm text-slate-600">{t('print.letterheadHint')}</p>
        </div>
        <div className="flex items-center gap-4">
          <div
            className="flex size-24 shrink-0 items-center justify-center rounded-md border border-slate-300 bg-white"
            data-logo-box=""
          >
            {logo ? (
              <img src={logo} alt="" className="max-h-full max-w-full object-contain" />
            ) : (
              <span className="text-xs text-slate-500">{t('print.noLogo')}</span>
            )}
          </div>
          <div className="flex flex-wrap gap-2">
            <Button variant="secondary" onClick={() => void pick()}>
              {logo ? t('print.changeLogo') : t('print.addLogo')}
            </Button>
            {logo && (
              <Button variant="ghost" onClick={() => void remove()}>
                {t('print.removeLogo')}
              </Button>
            )}
          </div>
        </div>
        <fieldset className="flex flex-col gap-1.5">
          <legend className="mb-1 text-sm font-medium text-slate-700">{t('print.showOnPrints')}</legend>
          {FLAGS.map((flag) => (
            <label key={flag} className="flex items-center gap-2 text-sm">
              <input
                type="checkbox"
                checked={edited[flag]}
                onChange={(event) => set({ [flag]: event.target.checked })}
              />
              {t(`print.fields.${flag}`)}
            </label>
          ))}
          <label className={`flex items-center gap-2 text-sm ${edited.showLogo ? '' : 'text-slate-400'}`}>
            <input
              type="checkbox"
              checked={edited.thermalLogo}
              disabled={!edited.showLogo}
              onChange={(event) => set({ thermalLogo: event.target.checked })}
            />
            {t('print.thermalLogo')}
          </label>
        </fieldset>
        <p className="text-sm text-slate-600">{t('print.profileHint')}</p>
        <label className="flex flex-col gap-1 text-sm">
          <span className="font-medium text-slate-700">{t('print.footerAr')}</span>
          <textarea
            autoComplete="off"
            className={area}
            rows={2}
            dir="rtl"
            maxLength={FOOTER_LIMIT}
            value={edited.footerAr ?? ''}
            onChange={(event) => set({ footerAr: event.target.value === '' ? null : event.target.value })}
          />
        </label>
        <label className="flex flex-col gap-1 text-sm">
          <span className="font-medium text-slate-700">{t('print.footerEn')}</span>
          <textarea
            autoComplete="off"
            className={area}
            rows={2}
            dir="ltr"
            maxLength={FOOTER_LIMIT}
            value={edited.footerEn ?? ''}
            onChange={(event) => set({ footerEn: event.target.value === '' ? null : event.target.value })}
          />
        </label>
        {error && <Callout tone="danger">{error}</Callout>}
        <div>
          <Button disabled={!changed || saving} busy={saving} onClick={() => void save()}>
            {t('common.save')}
          </Button>
        </div>
      </div>
      <div className="flex min-w-0 flex-col gap-2">
        <div className="flex flex-wrap items-center justify-between gap-2">
          <h3 className="font-semibold">{t('print.livePreview')}</h3>
          <div className="flex gap-2">
            <select
              className={select}
              aria-label={t('print.language')}
              value={previewLang}
              onChange={(event) => setPreviewLang(event.target.value as PrintLanguage)}
            >
              <option value="ar" lang="ar">
                العربية
              </option>
              <option value="en" lang="en">
                English
              </option>
            </select>
            <select
              className={select}
              aria-label={t('print.paper')}
              value={previewPaper}
              onChange={(event) => setPreviewPaper(event.target.value as PaperName)}
            >
              {PREVIEW_PAPERS.map((paper) => (
                <option key={paper} value={paper}>
                  {t(`print.papers.${paper}`)}
                </option>
              ))}
            </select>
          </div>
        </div>
        <iframe
          ref={frameRef}
          title={t('print.livePreview')}
          sandbox="allow-same-origin"
          srcDoc={preview}
          className="h-[36rem] w-full rounded-md border border-slate-300 bg-[#e9edf0]"
        />
      </div>
    </div>
  );
}
