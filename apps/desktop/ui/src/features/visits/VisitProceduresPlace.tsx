// The visit page's place for its procedures panel (planned work and the work
// performed in this visit). Until that panel is mounted here, the place shows
// its title and that it is not available yet.
import { useTranslation } from 'react-i18next';
import type { Visit } from './visit';

export function VisitProceduresPlace({ visit }: { visit: Visit }) {
  const { t } = useTranslation();
  return (
    <section aria-label={t('visits.procedures')} data-panel="procedures" data-visit={visit.id} className="rounded-xl border border-slate-200 bg-white p-4">
      <h2 className="font-semibold text-slate-900">{t('visits.procedures')}</h2>
      <p className="mt-2 text-slate-600">{t('home.comingSoon')}</p>
    </section>
  );
}
