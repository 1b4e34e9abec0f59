// What a screen that is not built yet shows: its title and one line.
import { useTranslation } from 'react-i18next';

export function NotAvailableYet({ titleKey }: { titleKey: string }) {
  const { t } = useTranslation();
  return (
    <section className="py-6">
      <h1 className="text-xl font-semibold text-slate-900">{t(titleKey)}</h1>
      <p className="mt-2 text-slate-600">{t('home.comingSoon')}</p>
    </section>
  );
}
