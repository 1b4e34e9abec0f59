// Creating a draft from the selected unbilled work (or from none): the
// account it applies to, a visit or plan, and notes.
import { useQuery } from '@tanstack/react-query';
import { useId, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { commands } from '../../lib/client/command_client';
import { useErrorText } from '../../lib/i18n/hooks';
import { useRefreshBilling } from '../../lib/cache/refresh_groups';
import { INPUT_CLASS } from '../../shared/forms/FieldFrame';
import { useFormat } from '../../shared/format/useFormat';
import { Callout } from '../../shared/ui/Callout';
import { ModalDialog } from '../../shared/ui/ModalDialog';
import { DialogFooter } from '../../shared/ui/DialogFooter';
import { useVisits, StartVisitDialog } from '../visits';
import { plansQuery } from '../../shared/plans/queries';
import { dialogPreset, planChoices } from './billing_forms';
import type { AppliesTo, UnbilledItem } from './billing_types';

export function NewInvoiceDialog({
  patientId,
  selected,
  onClose,
  onCreated,
}: {
  patientId: string;
  selected: UnbilledItem[];
  onClose: () => void;
  onCreated: (id: string) => void;
}) {
  const { t } = useTranslation();
  const format = useFormat();
  const errorText = useErrorText();
  const refresh = useRefreshBilling();
  const id = useId();
  const visits = useVisits(patientId);
  const plans = useQuery(plansQuery(patientId));
  const choices = useMemo(() => planChoices(plans.data ?? []), [plans.data]);
  const preset = useMemo(() => dialogPreset(selected, choices), [selected, choices]);
  const [appliesTo, setAppliesTo] = useState<AppliesTo>(preset.appliesTo);
  const [visitId, setVisitId] = useState<string>(preset.fixedVisitId ?? '');
  // Null until the user picks: the preset follows the plans as they load.
  const [pickedPlan, setPickedPlan] = useState<string | null>(null);
  const planId = pickedPlan ?? preset.planId ?? '';
  const [notes, setNotes] = useState('');
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  // The way on from a patient without a plan: this dialog gives way to starting a visit.
  const [startingVisit, setStartingVisit] = useState(false);

  const total = selected.reduce((sum, item) => sum + item.lineTotalPt, 0);
  const visitRows = preset.fixedVisitId
    ? (visits.data ?? []).filter((visit) => visit.id === preset.fixedVisitId)
    : (visits.data ?? []);
  const ready = !busy && (appliesTo === 'plan' ? planId !== '' : visitId !== '');

  const create = async () => {
    setBusy(true);
    setFailure(null);
    try {
      const trimmed = notes.trim();
      const draft = await commands.invoiceCreateDraft<string>(patientId, {
        appliesTo,
        visitId: appliesTo === 'visit' ? visitId : null,
        planId: appliesTo === 'plan' ? planId : null,
        performedIds: selected.map((item) => item.performedId),
        notes: trimmed === '' ? null : trimmed,
      });
      await refresh();
      onCreated(draft);
    } catch (error) {
      setFailure(errorText(error));
      setBusy(false);
    }
  };

  const radio = (value: AppliesTo, label: string, disabled: boolean) => (
    <label className={`flex items-center gap-2 text-sm ${disabled ? 'text-slate-500' : ''}`}>
      <input
        type="radio"
        name={`${id}-applies`}
        value={value}
        checked={appliesTo === value}
        disabled={disabled}
        onChange={() => setAppliesTo(value)}
      />
      {label}
    </label>
  );

  if (startingVisit) return <StartVisitDialog patientId={patientId} onClose={onClose} />;
  return (
    <ModalDialog
      open
      title={t('billing.newInvoice')}
      onClose={onClose}
      busy={busy}
      widthClass="w-[min(32rem,calc(100vw-2rem))]"
      footer={
        <DialogFooter
          busy={busy}
          onCancel={onClose}
          onSubmit={() => void create()}
          submitLabel={t('billing.createDraft')}
          submitDisabled={!ready}
        />
      }
    >
      <div className="flex flex-col gap-4">
        <p className="text-slate-700">
          {selected.length === 0
            ? t('billing.noWorkSelected')
            : t('billing.selectedWork', { count: selected.length, total: format.money(total) })}
        </p>
        <fieldset className="flex flex-col gap-1">
          <legend className="text-sm font-medium text-slate-700">{t('billing.appliesTo')}</legend>
          {radio('visit', t('billing.toVisit'), preset.visitDisabled)}
          {radio('plan', t('billing.toPlan'), false)}
          {preset.visitDisabled && <p className="text-xs text-slate-500">{t('billing.severalVisits')}</p>}
        </fieldset>
        {appliesTo === 'visit' ? (
          <div className="flex flex-col gap-1">
            <label htmlFor={`${id}-visit`} className="text-sm font-medium text-slate-700">
              {t('billing.visit')}
            </label>
            <select
              id={`${id}-visit`}
              className={INPUT_CLASS}
              value={visitId}
              disabled={preset.fixedVisitId !== null}
              onChange={(event) => setVisitId(event.target.value)}
            >
              {preset.fixedVisitId === null && <option value="">—</option>}
              {visitRows.map((visit) => (
                <option key={visit.id} value={visit.id}>
                  {format.date(visit.visitDate)}
                  {visit.chiefComplaint ? ` — ${visit.chiefComplaint}` : ''}
                </option>
              ))}
            </select>
          </div>
        ) : choices.length === 0 ? (
          plans.isPending ? null : (
            <Callout tone="warning">
              <p>{t('billing.noPlans')}</p>
              {/* Work is recorded in a visit, and a visit's work is billed to it. */}
              <button
                type="button"
                data-start-visit
                className="mt-1 text-sky-800 underline hover:text-sky-900"
                onClick={() => setStartingVisit(true)}
              >
                {t('visits.start')}
              </button>
            </Callout>
          )
        ) : (
          <div className="flex flex-col gap-1">
            <label htmlFor={`${id}-plan`} className="text-sm font-medium text-slate-700">
              {t('billing.plan')}
            </label>
            <select
              id={`${id}-plan`}
              className={INPUT_CLASS}
              value={planId}
              onChange={(event) => setPickedPlan(event.target.value)}
            >
              {choices.map((plan) => (
                <option key={plan.id} value={plan.id}>
                  {plan.title?.trim() ? plan.title : t('plans.untitled')}
                </option>
              ))}
            </select>
          </div>
        )}
        <div className="flex flex-col gap-1">
          <label htmlFor={`${id}-notes`} className="text-sm font-medium text-slate-700">
            {t('common.notes')}
          </label>
          <textarea
            autoComplete="off"
            id={`${id}-notes`}
            rows={2}
            className={INPUT_CLASS}
            value={notes}
            onChange={(event) => setNotes(event.target.value)}
          />
        </div>
        {failure && <Callout tone="danger">{failure}</Callout>}
      </div>
    </ModalDialog>
  );
}
