// The letterhead of one print language, from the clinic profile, the print
// settings and the print logo.
import { pickBilingual } from '../../shared/format/bilingual';
import type { Letterhead, PrintLanguage } from './models';

export interface PrintSettings {
  showLogo: boolean;
  showName: boolean;
  showAddress: boolean;
  showPhones: boolean;
  showTaxNumber: boolean;
  showFooter: boolean;
  footerAr: string | null;
  footerEn: string | null;
  thermalLogo: boolean;
}

export const DEFAULT_PRINT_SETTINGS: PrintSettings = {
  showLogo: true,
  showName: true,
  showAddress: true,
  showPhones: true,
  showTaxNumber: false,
  showFooter: true,
  footerAr: null,
  footerEn: null,
  thermalLogo: false,
};

export interface LetterheadProfile {
  nameAr?: string | null;
  nameEn?: string | null;
  addressAr?: string | null;
  addressEn?: string | null;
  phones?: readonly string[] | null;
  taxRegistrationNo?: string | null;
}

// The logo arrives by sync: only a PNG data URL is ever put in a page.
export const LOGO_PREFIX = 'data:image/png;base64,';

export function usableLogo(logo: string | null | undefined): string | null {
  return typeof logo === 'string' && logo.startsWith(LOGO_PREFIX) ? logo : null;
}

export function buildLetterhead(
  lang: PrintLanguage,
  profile: LetterheadProfile | null | undefined,
  settings: PrintSettings,
  logo: string | null | undefined,
): Letterhead {
  const p = profile ?? {};
  const orNull = (text: string) => (text === '' ? null : text);
  return {
    name: settings.showName ? orNull(pickBilingual(lang, p.nameAr, p.nameEn)) : null,
    address: settings.showAddress ? orNull(pickBilingual(lang, p.addressAr, p.addressEn)) : null,
    phones: settings.showPhones ? (p.phones ?? []).filter((phone) => phone.trim() !== '') : [],
    taxNumber: settings.showTaxNumber ? orNull(p.taxRegistrationNo?.trim() ?? '') : null,
    footer: settings.showFooter ? orNull(pickBilingual(lang, settings.footerAr, settings.footerEn)) : null,
    logo: settings.showLogo ? usableLogo(logo) : null,
  };
}
