// Bringing patients over from another program's workbook: a wizard of four
// steps over the native migration session. It keeps only what the commands
// answer, and keeps it while the screen is left (Back from the review, another
// tab), as the native session stays too.
import { useQueryClient } from '@tanstack/react-query';
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useJobProgress } from '../../../lib/cache/status_queries';
import { commands } from '../../../lib/client/command_client';
import { useErrorText } from '../../../lib/i18n/hooks';
import { Button } from '../../../shared/ui/Button';
import { Callout } from '../../../shared/ui/Callout';
import { refocusIfLost } from '../../../shared/ui/focus_after';
import { forgetReview, useKeptState } from '../kept_state';
import { PaneCard } from '../PaneCard';
import { FileStep } from './FileStep';
import { MapStep } from './MapStep';
import { ReviewStep } from './ReviewStep';
import { StepList, type Step } from './StepList';
import type { Mapping, MigrationResult, MigrationSummary, PickResult, SheetView } from './types';

const JOBS = ['migrate-analyze', 'migrate-apply'] as const;

export function MigrateWizard() {
  const { t } = useTranslation();
  const errorText = useErrorText();
  const progress = useJobProgress(JOBS);
  const client = useQueryClient();
  const [step, setStep] = useKeptState<Step>('migrate', 'step', 'file');
  const [opened, setOpened] = useKeptState<PickResult | null>('migrate', 'opened', null);
  const [view, setView] = useKeptState<SheetView | null>('migrate', 'view', null);
  const [mapping, setMapping] = useKeptState<Mapping | null>('migrate', 'mapping', null);
  const [summary, setSummary] = useKeptState<MigrationSummary | null>('migrate', 'summary', null);
  const [result, setResult] = useKeptState<MigrationResult | null>('migrate', 'result', null);
  // Guarded calls running; header row typing may start one before the last ends.
  const [running, setRunning] = useState(0);
  const busy = running > 0;
  const [error, setError] = useState<string | null>(null);
  // A new step takes away the button that led to it: the focus goes to the
  // step's caption instead of the page body.
  const steps = useRef<HTMLDivElement>(null);
  const shownStep = useRef(step);
  useEffect(() => {
    if (shownStep.current === step) return;
    shownStep.current = step;
    refocusIfLost(() => steps.current?.querySelector<HTMLElement>('[aria-current="step"]'));
  }, [step]);

  const guarded = async <T,>(call: () => Promise<T>, then: (answer: T) => void) => {
    setRunning((count) => count + 1);
    setError(null);
    try {
      then(await call());
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setRunning((count) => count - 1);
    }
  };

  const showView = (next: SheetView) => {
    setView(next);
    setMapping(next.mapping);
  };

  const pick = () =>
    guarded(
      async () => {
        try {
          return await commands.migratePick<PickResult | null>(t('dataio.migrate.dialog'));
        } catch (failure) {
          // A refused file replaces the one shown before: its sample and
          // "Next" would speak of a file no longer chosen.
          setOpened(null);
          setView(null);
          setMapping(null);
          throw failure;
        }
      },
      (answer) => {
        // A closed dialog keeps the file opened before.
        if (!answer) return;
        setOpened(answer);
        showView(answer.view);
      },
    );

  const select = (sheet: number, headerRow: number | null) =>
    guarded(() => commands.migrateSelectSheet<SheetView>(sheet, headerRow), showView);

  const analyze = (working: Mapping) =>
    guarded(
      () => commands.migrateAnalyze<MigrationSummary>(working),
      (answer) => {
        forgetReview(client);
        setSummary(answer);
        setStep('review');
      },
    );

  const apply = () =>
    guarded(
      () => commands.migrateApply<MigrationResult>(),
      (answer) => {
        setResult(answer);
        setStep('done');
      },
    );

  const again = () => {
    void commands.importCancel().catch(() => undefined);
    setOpened(null);
    setView(null);
    setMapping(null);
    setSummary(null);
    setResult(null);
    setError(null);
    setStep('file');
  };

  let panel = null;
  if (step === 'file') {
    panel = (
      <FileStep
        opened={opened}
        view={view}
        busy={busy}
        onPick={() => void pick()}
        onSelect={(sheet, row) => void select(sheet, row)}
        onNext={() => setStep('map')}
      />
    );
  } else if (step === 'map' && view && mapping) {
    panel = (
      <MapStep
        view={view}
        mapping={mapping}
        onMapping={setMapping}
        busy={busy}
        progress={progress}
        onBack={() => setStep('file')}
        onAnalyze={() => void analyze(mapping)}
      />
    );
  } else if (step === 'review' && summary && mapping) {
    panel = (
      <ReviewStep
        summary={summary}
        mapping={mapping}
        onSummary={setSummary}
        busy={busy}
        progress={progress}
        onBack={() => setStep('map')}
        onImport={() => void apply()}
      />
    );
  } else if (step === 'done' && result) {
    panel = (
      <div className="flex flex-col gap-3">
        <Callout tone="success">
          <p className="font-medium">{t('dataio.migrate.resultTitle')}</p>
          <p>
            {t('dataio.migrate.resultLine', {
              created: String(result.created),
              merged: String(result.merged),
              skipped: String(result.skipped),
              appointments: String(result.appointments),
              balances: String(result.balances),
            })}
          </p>
        </Callout>
        <div>
          <Button variant="secondary" onClick={again}>
            {t('dataio.migrate.again')}
          </Button>
        </div>
      </div>
    );
  }

  return (
    <PaneCard title={t('dataio.migrate.title')} hint={t('dataio.migrate.hint')}>
      <div ref={steps}>
        <StepList step={step} />
      </div>
      {error && <Callout tone="danger">{error}</Callout>}
      {panel}
    </PaneCard>
  );
}
