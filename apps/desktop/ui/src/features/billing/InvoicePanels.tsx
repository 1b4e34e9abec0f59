// The parts of the invoice view: the lines, the totals, the draft's account
// and discount, and the notes of an issued or void invoice.
import { useId, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { commands } from '../../lib/client/command_client';
import { useBilingualText, useErrorText } from '../../lib/i18n/hooks';
import { messageText } from '../../lib/i18n/limit_message';
import { useRefreshBilling } from '../../lib/cache/refresh_groups';
import { useToast } from '../../lib/toast/ToastProvider';
import type { ChartMeta } from '../../shared/chart/chart';
import { INPUT_CLASS } from '../../shared/forms/FieldFrame';
import { basisPointsToInput } from '../../shared/format/percent';
import { useFormat } from '../../shared/format/useFormat';
import { Badge } from '../../shared/ui/Badge';
import { Button } from '../../shared/ui/Button';
import { Callout } from '../../shared/ui/Callout';
import { rowControlName } from '../../shared/ui/row_name';
import { DiscountField } from '../categories';
import { discountToField, type DiscountDto } from '../../shared/categories/discount_field';
import type { Plan } from '../../shared/plans/types';
import type { Visit } from '../../shared/visits/visit_record';
import { discountRequest, planChoices, type FormErrors } from './billing_forms';
import { WorkChips } from './billing_labels';
import type { AppliesTo, Invoice, InvoiceLine } from './billing_types';

function Panel({ title, children }: { title: string; children: React.ReactNode }) {
  return (
    <section className="flex flex-col gap-3 rounded-xl border border-slate-200 bg-white p-4">
      <h2 className="font-semibold text-slate-900">{title}</h2>
      {children}
    </section>
  );
}

export function InvoiceLinesTable({
  invoice,
  meta,
  onEdit,
  onRemove,
}: {
  invoice: Invoice;
  meta: ChartMeta | null | undefined;
  onEdit: (line: InvoiceLine) => void;
  onRemove: (line: InvoiceLine) => void;
}) {
  const { t } = useTranslation();
  const format = useFormat();
  const name = useBilingualText();
  const draft = invoice.status === 'draft';
  const vat = invoice.vatRateBp > 0;
  if (invoice.lines.length === 0)
    return (
      <p className="rounded-xl border border-dashed border-slate-300 p-6 text-center text-slate-500">
        {t('billing.noLines')}
      </p>
    );
  return (
    <div className="overflow-x-auto rounded-xl border border-slate-200 bg-white">
      <table className="w-full text-sm">
        <thead>
          <tr className="border-b border-slate-200 text-slate-500">
            <th className="p-2 text-start font-medium">{t('billing.description')}</th>
            <th className="p-2 text-end font-medium">{t('plans.quantity')}</th>
            <th className="p-2 text-end font-medium">{t('billing.unitPrice')}</th>
            <th className="p-2 text-end font-medium">{t('billing.discount')}</th>
            {vat && <th className="p-2 text-end font-medium">{t('billing.vat')}</th>}
            <th className="p-2 text-end font-medium">{t('billing.lineTotal')}</th>
            {draft && <th className="p-2 text-end font-medium">{t('common.actions')}</th>}
          </tr>
        </thead>
        <tbody>
          {invoice.lines.map((line) => {
            const zero = line.unitPricePt === 0;
            const discount = line.discountPt + line.sharePt;
            const description = name(line.descriptionAr, line.descriptionEn);
            return (
              <tr
                key={line.id}
                data-line={line.id}
                data-zero={zero || undefined}
                data-work-undone={line.workUndone || undefined}
                className={`border-b border-slate-100 align-top ${zero ? 'bg-amber-50' : ''}`}
              >
                <td className="p-2">
                  <div className="flex flex-wrap items-center gap-2">
                    <span className="font-medium text-slate-900">{description}</span>
                    {zero && <Badge tone="warning">{t('billing.priceZero')}</Badge>}
                    {line.workUndone && <Badge tone="danger">{t('billing.workUndone')}</Badge>}
                  </div>
                  {line.workUndone && (
                    <p className="mt-1 text-xs text-red-800">
                      {t(
                        invoice.status === 'void'
                          ? 'billing.workUndoneVoid'
                          : invoice.status === 'draft'
                            ? 'billing.workUndoneDraft'
                            : 'billing.workUndoneHint',
                      )}
                    </p>
                  )}
                  <div className="mt-1 flex flex-wrap items-center gap-1 text-xs text-slate-500">
                    <WorkChips tooth={line.tooth} surfaces={line.surfaces} arch={line.arch} meta={meta} />
                    {line.vatExempt && vat && <Badge>{t('billing.exempt')}</Badge>}
                    {line.discountReason && <span>· {line.discountReason}</span>}
                  </div>
                </td>
                <td className="p-2 text-end tabular-nums">{format.number(line.qty)}</td>
                <td className="p-2 text-end tabular-nums">{format.money(line.unitPricePt)}</td>
                <td className="p-2 text-end tabular-nums">{discount > 0 ? `−${format.money(discount)}` : '—'}</td>
                {vat && (
                  <td className="p-2 text-end tabular-nums">{line.vatExempt ? '—' : format.money(line.vatPt)}</td>
                )}
                <td className="p-2 text-end tabular-nums">{format.money(line.lineTotalPt)}</td>
                {draft && (
                  <td className="p-2 text-end">
                    <div className="flex justify-end gap-1">
                      <Button
                        variant="ghost"
                        aria-label={rowControlName(t('common.edit'), description)}
                        onClick={() => onEdit(line)}
                      >
                        {t('common.edit')}
                      </Button>
                      <Button
                        variant="ghost"
                        data-remove-line
                        aria-label={rowControlName(t('billing.removeLine'), description)}
                        onClick={() => onRemove(line)}
                      >
                        {t('billing.removeLine')}
                      </Button>
                    </div>
                  </td>
                )}
              </tr>
            );
          })}
        </tbody>
      </table>
    </div>
  );
}

export function InvoiceTotalsPanel({ invoice }: { invoice: Invoice }) {
  const { t } = useTranslation();
  const format = useFormat();
  const lineDiscounts = invoice.discountPt - invoice.invoiceDiscountPt;
  const row = (label: string, value: string, strong = false) => (
    <div
      className={`flex justify-between gap-4 ${strong ? 'border-t border-slate-200 pt-2 text-lg font-semibold' : ''}`}
    >
      <dt>{label}</dt>
      <dd className="tabular-nums">{value}</dd>
    </div>
  );
  return (
    <Panel title={t('billing.total')}>
      <dl className="flex flex-col gap-1 text-sm" data-totals>
        {row(t('billing.subtotal'), format.money(invoice.subtotalPt))}
        {lineDiscounts > 0 && row(t('billing.lineDiscounts'), `−${format.money(lineDiscounts)}`)}
        {invoice.invoiceDiscountPt > 0 &&
          row(t('billing.invoiceDiscount'), `−${format.money(invoice.invoiceDiscountPt)}`)}
        {invoice.vatRateBp > 0 &&
          row(t('billing.vatAt', { rate: basisPointsToInput(invoice.vatRateBp) }), format.money(invoice.vatPt))}
        {row(t('billing.total'), format.money(invoice.totalPt), true)}
      </dl>
    </Panel>
  );
}

function discountSummary(discount: DiscountDto, money: (piastres: number) => string): string {
  return discount.kind === 'percent' ? `${basisPointsToInput(discount.value)}%` : money(discount.value);
}

export function DraftOptionsPanel({
  invoice,
  visits,
  plans,
  onMove,
  onApplied,
}: {
  invoice: Invoice;
  visits: Visit[];
  plans: Plan[];
  onMove: (appliesTo: AppliesTo, id: string) => void;
  // The discount was saved: this form is drawn anew for it.
  onApplied: () => void;
}) {
  const { t } = useTranslation();
  const format = useFormat();
  const errorText = useErrorText();
  const refresh = useRefreshBilling();
  const toast = useToast();
  const id = useId();
  const choices = planChoices(plans, invoice.planId);
  const [discount, setDiscount] = useState(() => discountToField(invoice.discount));
  const [reason, setReason] = useState(invoice.discountReason ?? '');
  const [errors, setErrors] = useState<FormErrors>({});
  const [failure, setFailure] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const chooseKind = (kind: AppliesTo) => {
    if (kind === invoice.appliesTo) return;
    const target = kind === 'visit' ? visits[0]?.id : choices[0]?.id;
    if (target) onMove(kind, target);
  };

  const apply = async () => {
    const request = discountRequest({ discount, reason });
    if ('errors' in request) {
      setErrors(request.errors);
      return;
    }
    setErrors({});
    setFailure(null);
    setBusy(true);
    try {
      await commands.invoiceSetDiscount(invoice.id, request.discount, request.reason);
      onApplied();
      await refresh();
      toast(t('common.saved'), 'success');
    } catch (error) {
      setFailure(errorText(error));
    } finally {
      setBusy(false);
    }
  };

  const current = invoice.appliesTo === 'visit' ? invoice.visitId : invoice.planId;
  return (
    <div className="flex flex-col gap-4">
      <Panel title={t('billing.appliesTo')}>
        <p className="text-sm text-slate-600">{t('billing.appliesHint')}</p>
        <div className="flex flex-col gap-1">
          <label className="flex items-center gap-2 text-sm">
            <input
              type="radio"
              name={`${id}-kind`}
              checked={invoice.appliesTo === 'visit'}
              onChange={() => chooseKind('visit')}
            />
            {t('billing.toVisit')}
          </label>
          <label className="flex items-center gap-2 text-sm">
            <input
              type="radio"
              name={`${id}-kind`}
              checked={invoice.appliesTo === 'plan'}
              onChange={() => chooseKind('plan')}
            />
            {t('billing.toPlan')}
          </label>
        </div>
        <div className="flex flex-col gap-1">
          <label htmlFor={`${id}-target`} className="text-sm font-medium text-slate-700">
            {invoice.appliesTo === 'visit' ? t('billing.visit') : t('billing.plan')}
          </label>
          <select
            id={`${id}-target`}
            className={INPUT_CLASS}
            value={current ?? ''}
            onChange={(event) => event.target.value && onMove(invoice.appliesTo, event.target.value)}
          >
            {invoice.appliesTo === 'visit'
              ? visits.map((visit) => (
                  <option key={visit.id} value={visit.id}>
                    {format.date(visit.visitDate)}
                  </option>
                ))
              : choices.map((plan) => (
                  <option key={plan.id} value={plan.id}>
                    {plan.title?.trim() ? plan.title : t('plans.untitled')}
                  </option>
                ))}
          </select>
        </div>
      </Panel>
      <Panel title={t('billing.invoiceDiscount')}>
        <form
          autoComplete="off"
          noValidate
          className="flex flex-col gap-3"
          onSubmit={(event) => {
            event.preventDefault();
            void apply();
          }}
        >
          <DiscountField
            state={discount}
            onChange={setDiscount}
            label={t('billing.invoiceDiscount')}
            describedBy={errors.discountValue ? `${id}-discount-note` : undefined}
          />
          {errors.discountValue && (
            <p id={`${id}-discount-note`} className="text-xs text-red-700" data-field-error="discountValue">
              {messageText(t, errors.discountValue)}
            </p>
          )}
          {discount.kind !== '' && (
            <div className="flex flex-col gap-1">
              <label htmlFor={`${id}-reason`} className="text-sm font-medium text-slate-700">
                {t('billing.discountReason')}
              </label>
              <input
                autoComplete="off"
                id={`${id}-reason`}
                className={INPUT_CLASS}
                value={reason}
                aria-invalid={!!errors.discountReason}
                onChange={(event) => setReason(event.target.value)}
              />
              <p className={`text-xs ${errors.discountReason ? 'text-red-700' : 'text-slate-500'}`}>
                {errors.discountReason ? messageText(t, errors.discountReason) : t('common.optional')}
              </p>
            </div>
          )}
          {failure && <Callout tone="danger">{failure}</Callout>}
          <div>
            <Button type="submit" variant="secondary" data-apply-discount busy={busy} disabled={busy}>
              {t('billing.applyDiscount')}
            </Button>
          </div>
          {invoice.discount && <p className="text-xs text-slate-500">{t('billing.discountCapHint')}</p>}
        </form>
      </Panel>
    </div>
  );
}

export function InvoiceNotesPanel({
  invoice,
  onSave,
}: {
  invoice: Invoice;
  onSave: (notes: string | null) => Promise<void>;
}) {
  const { t } = useTranslation();
  const format = useFormat();
  const id = useId();
  const [notes, setNotes] = useState(invoice.notes ?? '');
  const [busy, setBusy] = useState(false);
  const changed = notes.trim() !== (invoice.notes ?? '');
  return (
    <Panel title={t('common.notes')}>
      {invoice.discountReason && (
        <p className="text-sm">
          {t('billing.discountReason')}: {invoice.discountReason}
        </p>
      )}
      {invoice.discount && (
        <p className="text-sm">
          {t('billing.invoiceDiscount')}: {discountSummary(invoice.discount, format.money)}
        </p>
      )}
      <label htmlFor={`${id}-notes`} className="sr-only">
        {t('common.notes')}
      </label>
      <textarea
        autoComplete="off"
        id={`${id}-notes`}
        rows={3}
        className={INPUT_CLASS}
        value={notes}
        onChange={(event) => setNotes(event.target.value)}
      />
      {changed && (
        <div>
          <Button
            variant="secondary"
            busy={busy}
            disabled={busy}
            onClick={() => {
              setBusy(true);
              const trimmed = notes.trim();
              void onSave(trimmed === '' ? null : trimmed).finally(() => setBusy(false));
            }}
          >
            {t('common.save')}
          </Button>
        </div>
      )}
    </Panel>
  );
}
