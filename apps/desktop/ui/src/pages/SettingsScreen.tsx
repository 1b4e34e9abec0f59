// The settings (route /settings): the clinic settings, the billing card with
// its VAT panel, the clinic profile and the printing section, each saved on
// its own; for an owner, then the doctors' page and accounts, and last the
// security and recovery card.
import { useQuery } from '@tanstack/react-query';
import { useSearch } from '@tanstack/react-router';
import { useTranslation } from 'react-i18next';
import { useSignedInUser } from '../lib/session/SessionProvider';
import { PageHeader } from '../shared/ui/PageHeader';
import { Spinner } from '../shared/ui/Spinner';
import { NumberingSection, PaymentMethodsSection } from '../features/billing';
import { DoctorsAccessPanel } from '../features/doctors';
import { PrintSettingsSection } from '../features/print';
import { SecurityCard } from '../features/security';
import { ClinicProfileForm, ClinicSettingsForm, VatSettingsPanel } from '../features/settings';
import { clinicSettingsQuery } from '../shared/settings/queries';
import { validateSettingsSearch } from '../lib/routing/search_params';

export function SettingsScreen() {
  const { t } = useTranslation();
  const { isOwner } = useSignedInUser();
  const answer = useQuery(clinicSettingsQuery());
  // A link to one card (the restored computer's notice to the security card)
  // opens the screen on that card's heading.
  const { card } = validateSettingsSearch(useSearch({ strict: false }) as Record<string, unknown>);
  // The forms take their start values once; later reloads leave them alone.
  const loaded = answer.data;
  return (
    <div data-screen="settings" className="mx-auto flex max-w-5xl flex-col gap-5">
      <PageHeader title={t('settings.title')} />
      {answer.isPending ? (
        <div className="flex justify-center p-8">
          <Spinner className="size-6" />
        </div>
      ) : loaded ? (
        <>
          <ClinicSettingsForm settings={loaded.settings} />
          <section className="rounded-xl border border-slate-200 bg-white p-5" aria-labelledby="billing-settings-title">
            <h2 id="billing-settings-title" className="mb-4 text-lg font-semibold">
              {t('billing.settingsTitle')}
            </h2>
            <div className="flex flex-col gap-8">
              <VatSettingsPanel settings={loaded.settings} />
              <PaymentMethodsSection />
              <NumberingSection />
            </div>
          </section>
          <ClinicProfileForm profile={loaded.profile} />
          <PrintSettingsSection />
          {isOwner && <DoctorsAccessPanel />}
          {isOwner && <SecurityCard focusOnShow={card === 'security'} />}
        </>
      ) : null}
    </div>
  );
}
