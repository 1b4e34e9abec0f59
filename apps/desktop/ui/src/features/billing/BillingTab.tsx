// The patient file's billing tab: the account balance over the section tabs
// (overview, payments, installments, statement). It starts at the overview
// each time it is shown; a locked tab shows everything and changes nothing.
import { useQuery } from '@tanstack/react-query';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useFormat } from '../../shared/format/useFormat';
import { TabStrip } from '../../shared/ui/TabStrip';
import { BucketsSection } from './BucketsSection';
import { InstallmentsSection } from './InstallmentsSection';
import { InvoicesSection } from './InvoicesSection';
import { PaymentsSectionPlace } from './payment_places';
import { ReplacementPlanOffers } from './plan_cancel';
import { patientBalanceQuery } from './queries';
import { StatementSection } from './StatementSection';
import { UnbilledWorkSection } from './UnbilledWorkSection';

export const BILLING_SECTIONS = ['overview', 'payments', 'installments', 'statement'] as const;
export type BillingSection = (typeof BILLING_SECTIONS)[number];

function BalanceHeader({ patientId }: { patientId: string }) {
  const { t } = useTranslation();
  const format = useFormat();
  const balance = useQuery(patientBalanceQuery(patientId));
  const data = balance.data;
  const figure = !data
    ? '…'
    : data.chargedPt === 0
      ? t('billing.nothingBilled')
      : data.remainingPt === 0
        ? t('billing.fullyPaid')
        : t('billing.remaining', { amount: format.money(data.remainingPt) });
  return (
    <div
      data-balance-header
      className="flex flex-wrap items-end gap-x-8 gap-y-2 rounded-xl border border-slate-200 bg-white p-4"
    >
      <div>
        <div className="text-sm text-slate-500">{t('billing.accountBalance')}</div>
        <div className="text-2xl font-semibold tabular-nums text-slate-900">{figure}</div>
      </div>
      {data && data.chargedPt > 0 && (
        <dl className="flex gap-6 text-sm">
          <div>
            <dt className="text-slate-500">{t('billing.charged')}</dt>
            <dd className="tabular-nums">{format.money(data.chargedPt)}</dd>
          </div>
          <div>
            <dt className="text-slate-500">{t('billing.paid')}</dt>
            <dd className="tabular-nums">{format.money(data.paidPt)}</dd>
          </div>
        </dl>
      )}
      {data && data.overduePt > 0 && (
        <p role="status" className="rounded-md bg-amber-50 px-3 py-1 text-sm text-amber-900">
          {t('billing.overdueNotice', { amount: format.money(data.overduePt) })}
        </p>
      )}
    </div>
  );
}

export function BillingOverview({ patientId, locked }: { patientId: string; locked: boolean }) {
  return (
    <div className="flex flex-col gap-6">
      <UnbilledWorkSection patientId={patientId} locked={locked} />
      <ReplacementPlanOffers patientId={patientId} locked={locked} />
      <BucketsSection patientId={patientId} locked={locked} />
      <InvoicesSection patientId={patientId} />
    </div>
  );
}

const billingTabId = (name: BillingSection) => `billing-tab-${name}`;

export function BillingTab({ patient, locked }: { patient: { id: string }; locked: boolean }) {
  const { t } = useTranslation();
  const [section, setSection] = useState<BillingSection>('overview');
  return (
    <div data-panel="billing" className="flex flex-col gap-4">
      <BalanceHeader patientId={patient.id} />
      <TabStrip
        tabs={BILLING_SECTIONS}
        selected={section}
        onSelect={setSection}
        idOf={billingTabId}
        controls="billing-section"
        label={(name) => t(`billing.sections.${name}`)}
      />
      <div id="billing-section" role="tabpanel" aria-labelledby={billingTabId(section)} data-billing-section={section}>
        {section === 'overview' && <BillingOverview patientId={patient.id} locked={locked} />}
        {section === 'payments' && <PaymentsSectionPlace patientId={patient.id} locked={locked} />}
        {section === 'installments' && <InstallmentsSection patientId={patient.id} locked={locked} />}
        {section === 'statement' && <StatementSection patientId={patient.id} />}
      </div>
    </div>
  );
}
