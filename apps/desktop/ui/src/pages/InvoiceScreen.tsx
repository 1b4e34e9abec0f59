// The invoice screen (route /invoices/$id): one draft, issued or void
// invoice with the actions of its status. Every rule lives in the commands;
// the screen asks where it must, calls, refreshes and reports.
import { useQuery } from '@tanstack/react-query';
import { Link, useNavigate, useParams } from '@tanstack/react-router';
import { ArrowLeft, ArrowRight, Trash2 } from 'lucide-react';
import { useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { commands } from '../lib/client/command_client';
import { useBilingualText, useErrorText, useLanguage } from '../lib/i18n/hooks';
import { useRefreshBilling } from '../lib/cache/refresh_groups';
import { useToast } from '../lib/toast/ToastProvider';
import { useChartMetaTable } from '../shared/chart/queries';
import { useFormat } from '../shared/format/useFormat';
import { Button } from '../shared/ui/Button';
import { Callout } from '../shared/ui/Callout';
import { ConfirmDialog } from '../shared/ui/ConfirmDialog';
import { controlInPlace, headingOf, refocusIfLost, useFocusAfter } from '../shared/ui/focus_after';
import { Spinner } from '../shared/ui/Spinner';
import { plansQuery } from '../shared/plans/queries';
import { patientQuery } from '../shared/patients/queries';
import { openInvoicePrint } from '../features/print';
import { useVisits } from '../features/visits';
import {
  AddWorkDialog,
  BalanceChip,
  InvoiceStatusBadge,
  useBucketLabel,
  type AppliesTo,
  type BucketBalance,
  type Invoice,
  type InvoiceLine,
  InvoiceLineDialog,
  DraftOptionsPanel,
  InvoiceLinesTable,
  InvoiceNotesPanel,
  InvoiceTotalsPanel,
  InstallmentsButton,
  RecordPaymentButton,
  PlanCancelNotice,
  plansCancelledBy,
  bucketBalanceQuery,
  installmentsQuery,
  invoiceQuery,
  voidCheckQuery,
  ReasonDialog,
} from '../features/billing';
import { useScreenTitle } from '../lib/routing/screen_title';

type OpenDialog =
  { kind: 'line'; line: InvoiceLine | null } | { kind: 'void' } | { kind: 'correct' } | { kind: 'work' } | null;
type Question = 'issue' | 'delete' | null;

// What the screen derives from the invoice and its bucket's balance.
export function correctionWaiting(
  invoice: Pick<Invoice, 'status' | 'reissueOf'>,
  balance: BucketBalance | undefined,
): number {
  if (invoice.status !== 'draft' || !invoice.reissueOf || !balance) return 0;
  return Math.max(0, balance.paidPt - balance.chargedPt);
}

export function bucketIdOf(invoice: Pick<Invoice, 'appliesTo' | 'visitId' | 'planId'>): string | null {
  return invoice.appliesTo === 'visit' ? invoice.visitId : invoice.planId;
}

function InvoiceView({ invoice }: { invoice: Invoice }) {
  const { t } = useTranslation();
  const format = useFormat();
  const language = useLanguage();
  const name = useBilingualText();
  const errorText = useErrorText();
  const toast = useToast();
  const refresh = useRefreshBilling();
  const navigate = useNavigate();
  const bucketLabel = useBucketLabel();
  const meta = useChartMetaTable().data;
  const [dialog, setDialog] = useState<OpenDialog>(null);
  const [question, setQuestion] = useState<Question>(null);
  const [busy, setBusy] = useState(false);
  const view = useRef<HTMLDivElement>(null);
  // The controls an action takes away (the issue button, a removed line, the
  // redrawn discount form) hand the focus on once the new invoice is drawn.
  const focusNext = useFocusAfter(invoice);
  const inView = (selector: string) => view.current?.querySelector<HTMLElement>(selector) ?? headingOf(view.current);

  const draft = invoice.status === 'draft';
  const issued = invoice.status === 'issued';
  const bucketId = bucketIdOf(invoice);
  const patient = useQuery(patientQuery(invoice.patientId));
  const invoiceName = invoice.number ? `${t('billing.kinds.invoice')} ${invoice.number}` : t('billing.invoiceDraft');
  // Named as the visit screen is: the invoice's number, never its patient.
  useScreenTitle(invoiceName);
  const balance = useQuery({
    ...bucketBalanceQuery(invoice.appliesTo, bucketId),
    enabled: bucketId !== null && (issued || (draft && invoice.reissueOf !== null)),
  });
  const voidCheck = useQuery({ ...voidCheckQuery(invoice.id), enabled: issued });
  // The plans made for this invoice, which a void or a correction cancels.
  const schedules = useQuery({ ...installmentsQuery(invoice.patientId), enabled: issued });
  const cancelled = plansCancelledBy(schedules.data, invoice.id);
  const visits = useVisits(invoice.patientId);
  const plans = useQuery({ ...plansQuery(invoice.patientId), enabled: draft });

  const waiting = correctionWaiting(invoice, balance.data);
  const voidBlocked = (voidCheck.data?.excessPt ?? 0) > 0;
  const remaining = balance.data?.remainingPt ?? 0;
  const paymentsOff = !balance.data || remaining === 0;
  const billingTab = { to: '/patients/$id' as const, params: { id: invoice.patientId }, search: { tab: 'billing' } };

  // Runs a page action: the command, the refresh, then the success text; a failure is an error toast.
  const run = async (action: () => Promise<unknown>, success?: (answer: unknown) => string) => {
    setBusy(true);
    try {
      const answer = await action();
      await refresh();
      if (success) toast(success(answer), 'success');
      return true;
    } catch (error) {
      toast(errorText(error), 'error');
      return false;
    } finally {
      setBusy(false);
    }
  };

  const issue = async () => {
    setQuestion(null);
    const confirmZero = invoice.zeroPriceLines > 0;
    const issued = await run(
      async () => {
        const number = await commands.invoiceIssue<string>(invoice.id, confirmZero);
        // Issued, the actions of an issued invoice take the place of "Issue
        // invoice": asked for before the refresh, which redraws the invoice.
        focusNext(() => inView('[data-invoice-actions] button:not([disabled])'));
        return number;
      },
      (number) => t('billing.issued', { number }),
    );
    if (!issued) refocusIfLost(() => inView('button[data-issue]'));
  };

  const deleteDraft = async () => {
    setQuestion(null);
    setBusy(true);
    try {
      await commands.invoiceDeleteDraft(invoice.id);
      await navigate(billingTab);
      await refresh();
      toast(t('common.movedToTrash'), 'success');
    } catch (error) {
      toast(errorText(error), 'error');
    } finally {
      setBusy(false);
    }
  };

  const reissue = async () => {
    setBusy(true);
    try {
      const fresh = await commands.invoiceReissue<string>(invoice.id);
      await refresh();
      await navigate({ to: '/invoices/$id', params: { id: fresh } });
    } catch (error) {
      toast(errorText(error), 'error');
    } finally {
      setBusy(false);
    }
  };

  const move = (appliesTo: AppliesTo, id: string) =>
    void run(() =>
      commands.invoiceSetBucket(
        invoice.id,
        appliesTo,
        appliesTo === 'visit' ? id : null,
        appliesTo === 'plan' ? id : null,
      ),
    );

  const Back = language === 'ar' ? ArrowRight : ArrowLeft;
  const number = invoice.number ?? '';
  return (
    <div ref={view} data-invoice={invoice.id} data-status={invoice.status} className="flex flex-col gap-4">
      <Link {...billingTab} className="flex items-center gap-1 self-start text-sm text-sky-800 underline">
        <Back className="size-4" aria-hidden="true" />
        {t('billing.backToBilling')}
      </Link>
      <div className="flex flex-wrap items-center gap-3">
        <h1 className="text-2xl font-semibold text-slate-900">
          {invoice.number ? <span dir="ltr">{invoice.number}</span> : t('billing.invoiceDraft')}
        </h1>
        <InvoiceStatusBadge status={invoice.status} />
        {issued && balance.data && (
          <BalanceChip chargedPt={balance.data.chargedPt} remainingPt={balance.data.remainingPt} />
        )}
      </div>
      <div className="flex flex-wrap items-center gap-x-3 gap-y-1 text-sm text-slate-600">
        {patient.data && (
          <Link to="/patients/$id" params={{ id: invoice.patientId }} className="text-sky-800 underline">
            {name(patient.data.nameAr, patient.data.nameEn)}
          </Link>
        )}
        <span>{bucketLabel(invoice)}</span>
        {invoice.status !== 'draft' && invoice.issuedAt !== null && (
          <span>{format.dateTime(invoice.issuedAt, { dateStyle: 'medium', timeStyle: 'short' })}</span>
        )}
        {invoice.reissueOf &&
          (invoice.reissueOfNumber ? (
            <Link to="/invoices/$id" params={{ id: invoice.reissueOf }} className="text-sky-800 underline">
              {t('billing.reissueOfNumber', { number: invoice.reissueOfNumber })}
            </Link>
          ) : (
            <span>{t('billing.reissueOf')}</span>
          ))}
      </div>
      <div data-invoice-actions className="flex flex-wrap gap-2">
        <Button
          variant="secondary"
          onClick={() => openInvoicePrint({ id: invoice.id, number: invoice.number, patientId: invoice.patientId })}
        >
          {t('billing.printInvoice')}
        </Button>
        {draft && (
          <>
            <Button
              variant="ghost"
              aria-label={t('billing.deleteDraft')}
              title={t('billing.deleteDraft')}
              disabled={busy}
              onClick={() => setQuestion('delete')}
              icon={<Trash2 className="size-4" aria-hidden="true" />}
            />
            <Button
              data-issue
              disabled={busy || invoice.lines.length === 0}
              onClick={() => (invoice.zeroPriceLines > 0 ? setQuestion('issue') : void issue())}
            >
              {t('billing.issue')}
            </Button>
          </>
        )}
        {issued && (
          <>
            <InstallmentsButton
              patientId={invoice.patientId}
              disabled={paymentsOff}
              target={{
                scope: 'invoice',
                id: invoice.id,
                maxPt: Math.min(remaining, invoice.totalPt),
                title: t('billing.installmentsFor', { number }),
              }}
            />
            <RecordPaymentButton
              patientId={invoice.patientId}
              disabled={paymentsOff}
              preset={bucketId ? { appliesTo: invoice.appliesTo, id: bucketId } : null}
            />
            <Button variant="secondary" onClick={() => setDialog({ kind: 'correct' })}>
              {t('billing.correct')}
            </Button>
            <Button variant="danger" onClick={() => setDialog({ kind: 'void' })}>
              {t('billing.void')}
            </Button>
          </>
        )}
        {invoice.status === 'void' && !invoice.reissuedAs && (
          <Button data-reissue disabled={busy} onClick={() => void reissue()}>
            {t('billing.reissue')}
          </Button>
        )}
      </div>
      {invoice.status === 'void' && (
        <Callout tone="danger">
          <p>{t('billing.voidedNotice')}</p>
          <p>{t('billing.voidReasonIs', { reason: invoice.voidReason ?? '' })}</p>
          {invoice.reissuedAs && (
            <Link to="/invoices/$id" params={{ id: invoice.reissuedAs }} className="underline">
              {t('billing.openReissued')}
            </Link>
          )}
        </Callout>
      )}
      {draft && invoice.zeroPriceLines > 0 && (
        <Callout tone="warning">{t('billing.zeroNotice', { count: invoice.zeroPriceLines })}</Callout>
      )}
      {waiting > 0 && (
        <Callout tone="warning">{t('billing.correctionPending', { amount: format.money(waiting) })}</Callout>
      )}
      {draft && <p className="text-sm text-slate-600">{t('billing.draftHint')}</p>}
      <InvoiceLinesTable
        invoice={invoice}
        meta={meta}
        onEdit={(line) => setDialog({ kind: 'line', line })}
        onRemove={(line) => {
          const at = invoice.lines.indexOf(line);
          void run(async () => {
            await commands.invoiceRemoveLine(line.id);
            focusNext(() =>
              invoice.lines.length > 1
                ? controlInPlace(view.current, 'button[data-remove-line]', at)
                : inView('button[data-add-line]'),
            );
          });
        }}
      />
      {draft && (
        <div className="flex flex-wrap gap-2">
          <Button variant="secondary" onClick={() => setDialog({ kind: 'work' })}>
            {t('billing.addWork')}
          </Button>
          <Button variant="secondary" data-add-line onClick={() => setDialog({ kind: 'line', line: null })}>
            {t('billing.addLine')}
          </Button>
        </div>
      )}
      <div className="grid gap-4 md:grid-cols-2">
        {draft ? (
          <DraftOptionsPanel
            key={`${invoice.id}:${JSON.stringify(invoice.discount)}:${invoice.discountReason}`}
            invoice={invoice}
            visits={visits.data ?? []}
            plans={plans.data ?? []}
            onMove={move}
            onApplied={() => focusNext(() => inView('button[data-apply-discount]'))}
          />
        ) : (
          <InvoiceNotesPanel
            key={`${invoice.id}:${invoice.notes}`}
            invoice={invoice}
            onSave={async (notes) => {
              await run(
                () => commands.invoiceSetNotes(invoice.id, notes),
                () => t('common.saved'),
              );
            }}
          />
        )}
        <InvoiceTotalsPanel invoice={invoice} />
      </div>

      {dialog?.kind === 'line' && (
        <InvoiceLineDialog invoiceId={invoice.id} line={dialog.line} onClose={() => setDialog(null)} />
      )}
      {dialog?.kind === 'work' && <AddWorkDialog invoice={invoice} onClose={() => setDialog(null)} />}
      {dialog?.kind === 'void' && (
        <ReasonDialog
          title={t('billing.void')}
          intro={t('billing.voidIntro', { number })}
          actionLabel={t('billing.void')}
          dismissLabel={t('common.back')}
          blocked={voidBlocked}
          extra={
            voidBlocked && voidCheck.data ? (
              <div className="flex flex-col gap-3">
                <Callout tone="warning">
                  {t('billing.voidBlocked', {
                    paid: format.money(voidCheck.data.paidPt),
                    after: format.money(voidCheck.data.billedAfterPt),
                    excess: format.money(voidCheck.data.excessPt),
                  })}
                </Callout>
                <div>
                  <Button variant="secondary" onClick={() => setDialog({ kind: 'correct' })}>
                    {t('billing.correctInstead')}
                  </Button>
                </div>
              </div>
            ) : cancelled.length > 0 ? (
              <PlanCancelNotice plans={cancelled} />
            ) : undefined
          }
          onAction={async (reason) => {
            await commands.invoiceVoid(invoice.id, reason);
            // "Void invoice" leaves with the issued state: "Reissue" is what comes next.
            focusNext(() => inView('button[data-reissue]'));
            await refresh();
            toast(t('billing.voided'), 'success');
          }}
          onClose={() => setDialog(null)}
          whenOpenerGone={() => view.current?.querySelector<HTMLElement>('button[data-reissue]')}
        />
      )}
      {dialog?.kind === 'correct' && (
        <ReasonDialog
          title={t('billing.correct')}
          intro={t('billing.correctIntro', { number })}
          actionLabel={t('billing.correctAction')}
          extra={cancelled.length > 0 ? <PlanCancelNotice plans={cancelled} corrected /> : undefined}
          onAction={async (reason) => {
            const fresh = await commands.invoiceCorrect<string>(invoice.id, reason);
            await refresh();
            toast(t('billing.corrected'), 'success');
            await navigate({ to: '/invoices/$id', params: { id: fresh } });
          }}
          onClose={() => setDialog(null)}
        />
      )}
      <ConfirmDialog
        open={question === 'issue'}
        message={t('billing.zeroWarning', { count: invoice.zeroPriceLines })}
        confirmLabel={t('billing.issueAnyway')}
        onConfirm={() => void issue()}
        onCancel={() => setQuestion(null)}
      />
      <ConfirmDialog
        open={question === 'delete'}
        message={t('billing.deleteDraftConfirm')}
        confirmLabel={t('common.delete')}
        danger
        onConfirm={() => void deleteDraft()}
        onCancel={() => setQuestion(null)}
      />
    </div>
  );
}

export function InvoiceScreen() {
  const { t } = useTranslation();
  const { id } = useParams({ strict: false }) as { id: string };
  const invoice = useQuery(invoiceQuery(id));
  if (invoice.isPending) return <Spinner className="size-6" />;
  if (!invoice.data) return <Callout tone="danger">{t('errors.not_found')}</Callout>;
  return <InvoiceView key={invoice.data.id} invoice={invoice.data} />;
}
