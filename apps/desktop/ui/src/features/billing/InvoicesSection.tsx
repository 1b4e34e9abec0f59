// The patient's invoices: number (or Draft), status, account, date, total;
// a row opens its invoice.
import { useQuery } from '@tanstack/react-query';
import { Link, useNavigate } from '@tanstack/react-router';
import { useTranslation } from 'react-i18next';
import { useFormat } from '../../shared/format/useFormat';
import { Spinner } from '../../shared/ui/Spinner';
import { InvoiceStatusBadge, useBucketLabel } from './billing_labels';
import { invoicesQuery } from './queries';

export function InvoicesSection({ patientId }: { patientId: string }) {
  const { t } = useTranslation();
  const format = useFormat();
  const label = useBucketLabel();
  const navigate = useNavigate();
  const invoices = useQuery(invoicesQuery(patientId));
  const rows = invoices.data ?? [];
  return (
    <section data-section="invoices" className="flex flex-col gap-3">
      <h2 className="text-lg font-semibold text-slate-900">{t('billing.invoices')}</h2>
      {invoices.isPending ? (
        <Spinner className="size-6" />
      ) : invoices.isError ? null : rows.length === 0 ? (
        <p className="rounded-xl border border-dashed border-slate-300 p-6 text-center text-slate-500">
          {t('billing.noInvoices')}
        </p>
      ) : (
        <div className="overflow-x-auto">
          <table className="w-full text-sm">
            <thead>
              <tr className="border-b border-slate-200 text-start text-slate-500">
                <th className="p-2 text-start font-medium">{t('billing.number')}</th>
                <th className="p-2 text-start font-medium">{t('common.status')}</th>
                <th className="p-2 text-start font-medium">{t('billing.appliesTo')}</th>
                <th className="p-2 text-start font-medium">{t('billing.date')}</th>
                <th className="p-2 text-end font-medium">{t('billing.total')}</th>
              </tr>
            </thead>
            <tbody>
              {rows.map((invoice) => (
                <tr
                  key={invoice.id}
                  data-invoice-row={invoice.id}
                  className="cursor-pointer border-b border-slate-100 hover:bg-slate-50"
                  onClick={() => void navigate({ to: '/invoices/$id', params: { id: invoice.id } })}
                >
                  <td className="p-2">
                    <Link
                      to="/invoices/$id"
                      params={{ id: invoice.id }}
                      className="text-sky-800 underline"
                      onClick={(event) => event.stopPropagation()}
                    >
                      {invoice.number ? <span dir="ltr">{invoice.number}</span> : t('billing.draftTitle')}
                    </Link>
                  </td>
                  <td className="p-2">
                    <InvoiceStatusBadge status={invoice.status} />
                  </td>
                  <td className="p-2">{label(invoice)}</td>
                  <td className="p-2">
                    {format.dateTime(invoice.issuedAt ?? invoice.createdAt, {
                      dateStyle: 'medium',
                      timeStyle: undefined,
                    })}
                  </td>
                  <td
                    className={`p-2 text-end tabular-nums ${invoice.status === 'void' ? 'text-slate-500 line-through' : ''}`}
                  >
                    {format.money(invoice.totalPt)}
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}
    </section>
  );
}
