// The frame the gate screens draw in: a side panel with the logo, the product
// and the clinic's name on wide windows, and the content column with the
// language switch at its top.
import type { ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { useBootstrap } from '../session/bootstrap';
import { useBilingualText } from '../i18n/hooks';
import { LanguageSwitch } from '../i18n/LanguageSwitch';

export function GateFrame({ wide = false, children }: { wide?: boolean; children: ReactNode }) {
  const { t } = useTranslation();
  const { data } = useBootstrap();
  const bilingual = useBilingualText();
  const clinicName = data ? bilingual(data.orgNameAr, data.orgNameEn) : '';
  return (
    <div className="flex min-h-screen bg-slate-50">
      <aside
        data-no-print=""
        className="hidden w-80 shrink-0 flex-col items-center justify-center gap-4 bg-[#1f5f8b] p-8 text-white min-[64rem]:flex print:hidden"
      >
        <img src="/logo.svg" alt="" className="size-24 rounded-2xl" />
        <div className="text-center">
          <div className="text-2xl font-semibold">{t('app.name')}</div>
          <div className="mt-1 text-white/80">{t('app.tagline')}</div>
          {clinicName && <div className="mt-6 text-lg font-medium">{clinicName}</div>}
        </div>
      </aside>
      <main className="flex min-w-0 flex-1 flex-col">
        <div data-no-print="" className="flex justify-end p-3 print:hidden">
          <LanguageSwitch />
        </div>
        <div className="flex flex-1 items-start justify-center px-4 pb-10 pt-4 min-[40rem]:items-center">
          <div className={`w-full ${wide ? 'max-w-[48rem]' : 'max-w-[28rem]'}`}>{children}</div>
        </div>
      </main>
    </div>
  );
}
