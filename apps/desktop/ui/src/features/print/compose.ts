// One print composed from the dialog's choices: the page's HTML, its
// geometry and the reference that the print log keeps.
import {
  DEFAULT_PRINTER_ADJUST,
  pageGeometryFor,
  type PageGeometry,
  type PaperName,
  type PrinterAdjust,
} from '../../shared/print/geometry';
import { digitsOf, DEFAULT_TIME_ZONE } from '../../lib/format/prefs';
import type { SettingsAnswer } from '../../shared/settings/settings_data';
import { buildLetterhead, type PrintSettings } from './letterhead';
import type { PrintLanguage, PrintModel } from './models';
import { renderPrintDocument } from './renderer';
import type { PrintRequest } from './request_slot';

export interface PrintChoices {
  lang: PrintLanguage;
  paper: PaperName;
  copy: boolean;
  adjust: PrinterAdjust;
}

export interface PrintContext {
  clinic: SettingsAnswer | undefined;
  printSettings: PrintSettings;
  logo: string | null;
}

export interface PrintDocRef {
  docKind: PrintRequest['kind'];
  docId: string | null;
  docNumber: string | null;
  patientId: string | null;
  language: PrintLanguage;
  paper: PaperName;
  isCopy: boolean;
  details: string | null;
}

export function clinicDigits(clinic: SettingsAnswer | undefined) {
  return digitsOf(clinic?.settings?.digits);
}

export function composePrint(
  request: PrintRequest,
  model: PrintModel,
  choices: PrintChoices,
  context: PrintContext,
): { html: string; page: PageGeometry; doc: PrintDocRef } {
  const html = renderPrintDocument(model, {
    lang: choices.lang,
    digits: clinicDigits(context.clinic),
    timeZone: context.clinic?.settings?.timezone || DEFAULT_TIME_ZONE,
    paper: choices.paper,
    letterhead: buildLetterhead(choices.lang, context.clinic?.profile, context.printSettings, context.logo),
    copy: choices.copy,
    thermalLogo: context.printSettings.thermalLogo,
    adjust: choices.adjust ?? DEFAULT_PRINTER_ADJUST,
  });
  return {
    html,
    page: pageGeometryFor(choices.paper, choices.adjust, choices.lang),
    doc: {
      docKind: request.kind,
      docId: request.docId,
      docNumber: request.docNumber,
      patientId: request.patientId,
      language: choices.lang,
      paper: choices.paper,
      isCopy: choices.copy,
      details: request.details ?? null,
    },
  };
}
