// The plan editor: the plan's status and totals with every move the
// transition table allows, the patient's chart with the plan's work marked on
// the teeth, the items by phase, the phase controls and the totals per tooth.
// It keeps no plan state: every action reloads the plan.
import { ArrowLeft, ArrowRight, ChevronDown, ChevronUp, Pencil, Printer, Trash2 } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { commands } from '../../lib/client/command_client';
import { useLanguage } from '../../lib/i18n/hooks';
import { useToast } from '../../lib/toast/ToastProvider';
import { useFormat } from '../../shared/format/useFormat';
import { Badge } from '../../shared/ui/Badge';
import { Button } from '../../shared/ui/Button';
import { Callout } from '../../shared/ui/Callout';
import { ConfirmDeleteDialog } from '../../shared/ui/ConfirmDialog';
import { controlInPlace, useFocusAfter } from '../../shared/ui/focus_after';
import { ModalDialog } from '../../shared/ui/ModalDialog';
import { DialogFooter } from '../../shared/ui/DialogFooter';
import { Spinner } from '../../shared/ui/Spinner';
import { openPlanPrint } from '../print';
import { PlanChartArea } from './PlanChartArea';
import { EditPlanDialog } from './PlanDialogs';
import { GeneralItemDialog } from './PlanItemForm';
import { PlanItemRow } from './PlanItemRow';
import {
  archName,
  canDeletePlan,
  itemsByPhase,
  moneyText,
  movedPhaseIds,
  planFlags,
  planTitle,
  statusActions,
  toothText,
  type PlanFlags,
} from './plan';
import { usePlanView } from '../../shared/plans/queries';
import type { ChartMeta, PlanTotals, PlanView } from '../../shared/plans/types';
import { usePlanAction } from './usePlanAction';
import { useChartMetaTable } from '../../shared/chart/queries';

export function TotalsLine({ totals }: { totals: Pick<PlanTotals, 'plannedPt' | 'donePt' | 'remainingPt'> }) {
  const { t } = useTranslation();
  const format = useFormat();
  return (
    <dl className="flex flex-wrap gap-x-4 gap-y-1 text-sm">
      {(['planned', 'done', 'remaining'] as const).map((part) => (
        <div key={part} className="flex gap-1">
          <dt className="text-slate-500">{t(`plans.totals.${part}`)}</dt>
          <dd className="font-medium tabular-nums">{moneyText(totals[`${part}Pt`], format.money)}</dd>
        </div>
      ))}
    </dl>
  );
}

export function PlanStatusBadge({ status }: { status: PlanView['plan']['status'] }) {
  const { t } = useTranslation();
  return <Badge tone={status === 'accepted' ? 'primary' : 'neutral'}>{t(`plans.status.${status}`)}</Badge>;
}

function PlanHeader({ view, flags, onDeleted }: { view: PlanView; flags: PlanFlags; onDeleted: () => void }) {
  const { t } = useTranslation();
  const act = usePlanAction();
  const notify = useToast();
  const [dialog, setDialog] = useState<'edit' | 'delete' | null>(null);
  const { plan } = view;
  // A status move replaces its own button: the move now in its place (after
  // "Accept plan", "Back to draft") takes the focus.
  const actions = useRef<HTMLDivElement>(null);
  const focusNext = useFocusAfter(plan.status);
  const setStatus = (status: PlanView['plan']['status'], place: number) =>
    void act(async () => {
      await commands.planSetStatus(plan.id, status);
      focusNext(() => controlInPlace(actions.current, 'button[data-status-action]', place));
    });
  const declined = view.items.filter((i) => i.status === 'declined').length;
  return (
    <section className="flex flex-col gap-3 rounded-xl border border-slate-200 bg-white p-4">
      <div className="flex flex-wrap items-center gap-2">
        <h2 data-plan-title="" tabIndex={-1} className="text-lg font-semibold text-slate-900">
          {planTitle(t, plan.title)}
        </h2>
        <PlanStatusBadge status={plan.status} />
        {flags.editable && (
          <Button
            variant="ghost"
            aria-label={t('common.edit')}
            title={t('common.edit')}
            onClick={() => setDialog('edit')}
          >
            <Pencil className="size-4" aria-hidden="true" />
          </Button>
        )}
      </div>
      <div ref={actions} className="flex flex-wrap gap-2" data-plan-actions="">
        <Button
          variant="secondary"
          icon={<Printer className="size-4" aria-hidden="true" />}
          onClick={() => openPlanPrint(plan)}
        >
          {t('plans.print')}
        </Button>
        {!flags.locked &&
          statusActions(view).map(({ action, status }, place) => (
            <Button
              key={action}
              data-status-action=""
              variant={action === 'accept' || action === 'complete' ? 'primary' : 'secondary'}
              onClick={() => setStatus(status, place)}
            >
              {t(`plans.${action}`)}
            </Button>
          ))}
        {!flags.locked && canDeletePlan(view) && (
          <Button
            variant="ghost"
            aria-label={t('plans.deletePlan')}
            title={t('plans.deletePlan')}
            onClick={() => setDialog('delete')}
          >
            <Trash2 className="size-4" aria-hidden="true" />
          </Button>
        )}
      </div>
      <TotalsLine totals={plan.totals} />
      {declined > 0 && <p className="text-sm text-amber-800">{t('plans.declinedNote', { count: declined })}</p>}
      {plan.notes && <p className="whitespace-pre-wrap text-sm text-slate-700">{plan.notes}</p>}
      {plan.status === 'draft' && <Callout tone="info">{t('plans.needAccepted')}</Callout>}
      {dialog === 'edit' && <EditPlanDialog plan={plan} onClose={() => setDialog(null)} />}
      <ConfirmDeleteDialog
        question={dialog === 'delete' ? t('plans.deleteConfirm') : null}
        onConfirm={async () => {
          if (await act(() => commands.planDelete(plan.id))) {
            notify(t('common.movedToTrash'), 'success');
            onDeleted();
          }
        }}
        onClose={() => setDialog(null)}
      />
    </section>
  );
}

function RenamePhaseDialog({ phase, onClose }: { phase: { id: string; name: string }; onClose: () => void }) {
  const { t } = useTranslation();
  const act = usePlanAction();
  const [name, setName] = useState(phase.name);
  const [busy, setBusy] = useState(false);
  const save = async () => {
    setBusy(true);
    if (await act(() => commands.planPhaseRename(phase.id, name))) onClose();
    else setBusy(false);
  };
  return (
    <ModalDialog
      open
      title={t('plans.renamePhase')}
      onClose={onClose}
      busy={busy}
      footer={<DialogFooter busy={busy} onCancel={onClose} onSubmit={() => void save()} />}
    >
      <label className="flex flex-col gap-1">
        <span className="text-sm font-medium text-slate-700">{t('plans.phaseName')}</span>
        <input
          autoComplete="off"
          value={name}
          onChange={(event) => setName(event.target.value)}
          className="rounded-md border border-slate-300 px-3 py-1.5 text-sm"
        />
      </label>
    </ModalDialog>
  );
}

function PhaseCards({ view, flags, meta }: { view: PlanView; flags: PlanFlags; meta: ChartMeta | null | undefined }) {
  const { t } = useTranslation();
  const act = usePlanAction();
  const [renaming, setRenaming] = useState<{ id: string; name: string } | null>(null);
  const [removing, setRemoving] = useState<{ id: string; name: string } | null>(null);
  if (view.items.length === 0 && view.phases.length === 0)
    return <p className="text-slate-500">{t('plans.noItems')}</p>;
  const move = (index: number, delta: -1 | 1) => {
    const ids = movedPhaseIds(view.phases, index, delta);
    if (ids) void act(() => commands.planPhasesReorder(ids));
  };
  return (
    <div className="flex flex-col gap-3">
      {itemsByPhase(view).map(({ phase, items }) => {
        const index = phase ? view.phases.findIndex((p) => p.id === phase.id) : -1;
        return (
          <section
            key={phase?.id ?? 'none'}
            data-phase={phase?.id ?? ''}
            aria-label={phase?.name ?? t('plans.noPhase')}
            className="rounded-xl border border-slate-200 bg-white"
          >
            <header className="flex flex-wrap items-center gap-2 border-b border-slate-100 px-3 py-2">
              <h3 className="font-semibold text-slate-900">{phase?.name ?? t('plans.noPhase')}</h3>
              <div className="flex-1">
                <TotalsLine totals={phase ? phase.totals : view.unphased} />
              </div>
              {phase && flags.editable && (
                <div className="flex gap-1">
                  <Button
                    variant="ghost"
                    aria-label={t('plans.moveUp')}
                    title={t('plans.moveUp')}
                    disabled={index === 0}
                    onClick={() => move(index, -1)}
                  >
                    <ChevronUp className="size-4" aria-hidden="true" />
                  </Button>
                  <Button
                    variant="ghost"
                    aria-label={t('plans.moveDown')}
                    title={t('plans.moveDown')}
                    disabled={index === view.phases.length - 1}
                    onClick={() => move(index, 1)}
                  >
                    <ChevronDown className="size-4" aria-hidden="true" />
                  </Button>
                  <Button
                    variant="ghost"
                    aria-label={t('plans.renamePhase')}
                    title={t('plans.renamePhase')}
                    onClick={() => setRenaming(phase)}
                  >
                    <Pencil className="size-4" aria-hidden="true" />
                  </Button>
                  <Button
                    variant="ghost"
                    aria-label={t('plans.deletePhase')}
                    title={t('plans.deletePhase')}
                    onClick={() => setRemoving(phase)}
                  >
                    <Trash2 className="size-4" aria-hidden="true" />
                  </Button>
                </div>
              )}
            </header>
            {items.length === 0 ? (
              <p className="px-3 py-2 text-sm text-slate-500">{t('plans.noItems')}</p>
            ) : (
              <ul className="divide-y divide-slate-100">
                {items.map((item) => (
                  <PlanItemRow key={item.id} item={item} flags={flags} phases={view.phases} meta={meta} />
                ))}
              </ul>
            )}
          </section>
        );
      })}
      {renaming && <RenamePhaseDialog phase={renaming} onClose={() => setRenaming(null)} />}
      <ConfirmDeleteDialog
        question={removing ? t('plans.deletePhaseConfirm', { name: removing.name }) : null}
        onConfirm={async () => void (removing && (await act(() => commands.planPhaseDelete(removing.id))))}
        onClose={() => setRemoving(null)}
      />
    </div>
  );
}

function AddPhase({ planId }: { planId: string }) {
  const { t } = useTranslation();
  const act = usePlanAction();
  const [name, setName] = useState('');
  const [busy, setBusy] = useState(false);
  const add = async () => {
    setBusy(true);
    // Cleared as soon as the phase exists, before the plan is read again.
    await act(async () => {
      await commands.planPhaseAdd(planId, name.trim());
      setName('');
    });
    setBusy(false);
  };
  return (
    <div className="flex flex-wrap items-end gap-2">
      <label className="flex flex-col gap-1">
        <span className="text-sm font-medium text-slate-700">{t('plans.phaseName')}</span>
        <input
          autoComplete="off"
          value={name}
          onChange={(event) => setName(event.target.value)}
          className="rounded-md border border-slate-300 bg-white px-3 py-1.5 text-sm"
        />
      </label>
      <Button variant="secondary" disabled={name.trim() === '' || busy} busy={busy} onClick={() => void add()}>
        {t('plans.addPhase')}
      </Button>
    </div>
  );
}

function TotalsPerTooth({ view, meta }: { view: PlanView; meta: ChartMeta | null | undefined }) {
  const { t } = useTranslation();
  const format = useFormat();
  if (view.byTarget.length === 0) return null;
  return (
    <details className="rounded-xl border border-slate-200 bg-white p-3">
      <summary className="cursor-pointer font-medium text-slate-900">{t('plans.byTarget')}</summary>
      <table className="mt-2 w-full text-sm">
        <thead>
          <tr className="text-start text-slate-500">
            <th className="text-start font-normal" />
            <th className="text-start font-normal">{t('plans.totals.planned')}</th>
            <th className="text-start font-normal">{t('plans.totals.done')}</th>
            <th className="text-start font-normal">{t('plans.totals.remaining')}</th>
          </tr>
        </thead>
        <tbody>
          {view.byTarget.map((group) => (
            <tr key={group.key} className="border-t border-slate-100">
              <th className="py-1 text-start font-normal">
                {group.tooth !== null
                  ? t('chart.tooth', { n: toothText(group.tooth, meta) })
                  : (archName(t, group.arch) ?? t('plans.mouth'))}
              </th>
              <td className="tabular-nums">{moneyText(group.totals.plannedPt, format.money)}</td>
              <td className="tabular-nums">{moneyText(group.totals.donePt, format.money)}</td>
              <td className="tabular-nums">{moneyText(group.totals.remainingPt, format.money)}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </details>
  );
}

export function PlanDetail({
  planId,
  patient,
  locked,
  onBack,
}: {
  planId: string;
  patient: { id: string; dateOfBirth: string | null };
  locked: boolean;
  onBack: () => void;
}) {
  const { t } = useTranslation();
  const language = useLanguage();
  const plan = usePlanView(planId);
  const meta = useChartMetaTable();
  const [general, setGeneral] = useState(false);
  const area = useRef<HTMLDivElement>(null);
  const drawn = plan.data !== undefined && meta.data !== undefined;
  // The editor takes the place of the list whose card or "New plan" dialog
  // opened it: the plan's title takes the focus once it has drawn.
  const titleFocused = useRef(false);
  useEffect(() => {
    if (!drawn || titleFocused.current) return;
    titleFocused.current = true;
    area.current?.querySelector<HTMLElement>('[data-plan-title]')?.focus();
  }, [drawn]);
  const Back = language === 'ar' ? ArrowRight : ArrowLeft;
  const back = (
    <Button variant="link" onClick={onBack} icon={<Back className="size-4" aria-hidden="true" />}>
      {t('plans.back')}
    </Button>
  );
  if (plan.isPending || meta.isPending) {
    return (
      <div className="flex flex-col gap-3">
        <div>{back}</div>
        <Spinner className="size-6" />
      </div>
    );
  }
  if (!plan.data || !meta.data) {
    return (
      <div className="flex flex-col gap-3">
        <div>{back}</div>
        <Callout tone="danger">{t('errors.not_found')}</Callout>
      </div>
    );
  }
  const view = plan.data;
  const flags = planFlags(view.plan.status, locked);
  return (
    <div ref={area} data-plan={view.plan.id} data-plan-status={view.plan.status} className="flex flex-col gap-4">
      <div>{back}</div>
      <PlanHeader view={view} flags={flags} onDeleted={onBack} />
      <PlanChartArea view={view} flags={flags} meta={meta.data} patient={patient} />
      {flags.canAddItems && (
        <div>
          <Button variant="secondary" onClick={() => setGeneral(true)}>
            {t('plans.addGeneral')}
          </Button>
        </div>
      )}
      <PhaseCards view={view} flags={flags} meta={meta.data} />
      {flags.editable && <AddPhase planId={view.plan.id} />}
      <TotalsPerTooth view={view} meta={meta.data} />
      {general && (
        <GeneralItemDialog
          planId={view.plan.id}
          planStatus={view.plan.status}
          phases={view.phases}
          onClose={() => setGeneral(false)}
        />
      )}
    </div>
  );
}
