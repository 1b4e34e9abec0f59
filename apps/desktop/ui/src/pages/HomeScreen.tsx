// The home screen (route /): a welcome, this device's name, the getting-
// started checklist and links to the main areas, with the backup status card
// above the checklist so that a missing backup is noticed every day, and
// above that the notice of a computer whose data came back from an older copy.
import { Link } from '@tanstack/react-router';
import { ChevronRight } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { useBootstrap } from '../lib/session/bootstrap';
import { useBilingualText } from '../lib/i18n/hooks';
import { useSignedInUser } from '../lib/session/SessionProvider';
import { BackupStatusCard } from '../features/backup';
import { GettingStartedChecklist } from '../features/home';
import { OlderCopyNotice } from '../features/sync';

export const HOME_MODULES = [
  { key: 'patients', to: '/patients' },
  { key: 'appointments', to: '/calendar' },
  { key: 'clinical', to: '/today' },
  { key: 'billing', to: '/patients' },
  { key: 'printing', to: '/settings' },
  { key: 'dataio', to: '/data' },
  { key: 'sync', to: '/sync' },
] as const;

export function HomeScreen() {
  const { t } = useTranslation();
  const { data } = useBootstrap();
  const bilingual = useBilingualText();
  const user = useSignedInUser();
  const name = bilingual(user.displayNameAr, user.displayNameEn) || user.username;
  return (
    <div data-screen="home">
      <h1 className="text-2xl font-semibold text-slate-900">{t('home.welcome', { name })}</h1>
      {data?.deviceName && <p className="mt-1 text-slate-500">{t('home.subtitle', { device: data.deviceName })}</p>}
      <div className="mt-6">
        <OlderCopyNotice />
        <div className="mb-6">
          <BackupStatusCard />
        </div>
        <GettingStartedChecklist />
      </div>
      <ul className="grid grid-cols-1 gap-3 min-[40rem]:grid-cols-2 min-[64rem]:grid-cols-3">
        {HOME_MODULES.map((module) => (
          <li key={module.key}>
            <Link
              to={module.to}
              className="flex items-center justify-between gap-2 rounded-xl border border-slate-200 bg-white px-4 py-3 font-medium text-slate-800 hover:border-slate-300 hover:bg-slate-50"
            >
              {t(`home.modules.${module.key}`)}
              <ChevronRight aria-hidden="true" className="size-4 text-slate-500 rtl:-scale-x-100" />
            </Link>
          </li>
        ))}
      </ul>
    </div>
  );
}
