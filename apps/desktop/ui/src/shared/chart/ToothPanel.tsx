// The selected tooth: its drawing and name, the conditions recorded on it,
// and (unless read-only) recording, changing and removing them. Callers may
// add their own content below (the plan screens list the tooth's plan items).
import { X } from 'lucide-react';
import { useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { commands } from '../../lib/client/command_client';
import { useRefreshChart } from '../../lib/cache/refresh_groups';
import { useErrorText } from '../../lib/i18n/hooks';
import { useToast } from '../../lib/toast/ToastProvider';
import { useFormat } from '../format/useFormat';
import { Button } from '../ui/Button';
import { ConfirmDeleteDialog } from '../ui/ConfirmDialog';
import { controlInPlace, headingOf, useFocusAfter } from '../ui/focus_after';
import { rowControlName } from '../ui/row_name';
import { CONDITION_COLOURS, displaySurfaces, toothDisplayLabel, type ChartTooth, type Finding } from './chart';
import { FindingForm } from './FindingForm';
import { ToothGlyph } from './ToothGlyph';

export interface ToothPanelProps {
  patientId: string;
  tooth: ChartTooth;
  teeth: readonly ChartTooth[];
  findings: readonly Finding[];
  readOnly: boolean;
  visitId?: string | null;
  onClose: () => void;
  children?: ReactNode;
}

// Which form is open: none, a new finding, or the finding being changed.
type OpenForm = { kind: 'none' } | { kind: 'new'; serial: number } | { kind: 'edit'; finding: Finding; serial: number };

export function ToothPanel({
  patientId,
  tooth,
  teeth,
  findings,
  readOnly,
  visitId = null,
  onClose,
  children,
}: ToothPanelProps) {
  const { t } = useTranslation();
  const format = useFormat();
  const notify = useToast();
  const errorText = useErrorText();
  const refreshChart = useRefreshChart();
  const [form, setForm] = useState<OpenForm>({ kind: 'none' });
  const [serial, setSerial] = useState(0);
  const [removing, setRemoving] = useState<Finding | null>(null);
  const title = t('chart.tooth', { n: toothDisplayLabel(teeth, tooth.fdi, format.plain) });
  const area = useRef<HTMLElement>(null);
  const removedAt = useRef(0);
  // Opening the form takes the focus to its first field; closing it gives the
  // focus back to "Record a condition" (the control that opened it went away).
  const focusNext = useFocusAfter(form);
  const recordButton = () => area.current?.querySelector<HTMLElement>('button[data-record]') ?? headingOf(area.current);

  const open = (next: { kind: 'new' } | { kind: 'edit'; finding: Finding }) => {
    setSerial(serial + 1);
    setForm({ ...next, serial: serial + 1 });
    focusNext(() => area.current?.querySelector<HTMLElement>('form select, form input, form textarea'));
  };
  const closeForm = () => {
    setForm({ kind: 'none' });
    focusNext(recordButton);
  };

  const remove = async (finding: Finding) => {
    try {
      await commands.findingRemove(finding.id);
      await refreshChart();
      notify(t('chart.removed'), 'success');
    } catch (error) {
      notify(errorText(error), 'error');
    }
  };

  return (
    <section
      ref={area}
      aria-label={title}
      className="flex flex-col gap-3 rounded-lg border border-slate-200 bg-white p-4"
      data-panel-tooth={tooth.fdi}
    >
      <header className="flex items-start gap-3">
        <ToothGlyph tooth={tooth} findings={findings} size={40} />
        <div className="flex-1">
          <h3 className="text-lg font-semibold text-slate-900">{title}</h3>
          <p className="text-sm text-slate-600">
            {t(tooth.primary ? 'chart.primaryTooth' : 'chart.permanentTooth')}
            {' · FDI '}
            <span dir="ltr">{format.plain(tooth.fdi)}</span>
          </p>
        </div>
        <Button
          variant="ghost"
          aria-label={t('common.close')}
          title={t('common.close')}
          onClick={onClose}
          icon={<X className="size-4" aria-hidden="true" />}
        />
      </header>

      <div>
        <h4 className="text-sm font-semibold text-slate-800">{t('chart.findings')}</h4>
        {findings.length === 0 ? (
          <p className="mt-1 text-sm text-slate-600">{t('chart.noFindings')}</p>
        ) : (
          <ul className="mt-1 divide-y divide-slate-100">
            {findings.map((finding) => {
              const extra = [finding.material, finding.notes].filter((text): text is string => !!text).join(' — ');
              const findingName = [
                t(`chart.condition.${finding.condition}`),
                finding.surfaces && displaySurfaces(finding.surfaces, tooth.anterior),
              ]
                .filter(Boolean)
                .join(' ');
              return (
                <li
                  key={finding.id}
                  data-finding={finding.id}
                  className="flex flex-wrap items-center gap-2 py-1.5 text-sm"
                >
                  <span
                    aria-hidden="true"
                    className="inline-block size-3 rounded-sm"
                    style={{ backgroundColor: CONDITION_COLOURS[finding.condition] }}
                  />
                  <span className="font-medium text-slate-900">{t(`chart.condition.${finding.condition}`)}</span>
                  {finding.surfaces && (
                    <span dir="ltr" className="font-mono text-slate-700">
                      {displaySurfaces(finding.surfaces, tooth.anterior)}
                    </span>
                  )}
                  {extra && <span className="text-slate-700">{extra}</span>}
                  <span className="text-slate-500">
                    {format.dateTime(finding.recordedAt, { timeStyle: undefined })}
                    {finding.source === 'procedure' && ` · ${t('chart.fromProcedure')}`}
                  </span>
                  {!readOnly && (
                    <span className="ms-auto flex gap-1">
                      <Button
                        variant="ghost"
                        aria-label={rowControlName(t('common.edit'), findingName)}
                        onClick={() => open({ kind: 'edit', finding })}
                      >
                        {t('common.edit')}
                      </Button>
                      <Button
                        variant="ghost"
                        data-remove-finding
                        aria-label={rowControlName(t('common.delete'), findingName)}
                        onClick={() => {
                          removedAt.current = findings.indexOf(finding);
                          setRemoving(finding);
                        }}
                      >
                        {t('common.delete')}
                      </Button>
                    </span>
                  )}
                </li>
              );
            })}
          </ul>
        )}
      </div>

      {!readOnly &&
        (form.kind === 'none' ? (
          <div>
            <Button variant="secondary" data-record onClick={() => open({ kind: 'new' })}>
              {t('chart.record')}
            </Button>
          </div>
        ) : (
          <FindingForm
            key={form.serial}
            patientId={patientId}
            tooth={tooth}
            finding={form.kind === 'edit' ? form.finding : null}
            visitId={visitId}
            onClose={closeForm}
          />
        ))}

      {children}

      <ConfirmDeleteDialog
        question={removing ? t('chart.removeConfirm', { condition: t(`chart.condition.${removing.condition}`) }) : null}
        onConfirm={async () => {
          if (removing) await remove(removing);
        }}
        onClose={() => setRemoving(null)}
        whenOpenerGone={() =>
          findings.length > 0
            ? controlInPlace(area.current, 'button[data-remove-finding]', removedAt.current)
            : recordButton()
        }
      />
    </section>
  );
}
