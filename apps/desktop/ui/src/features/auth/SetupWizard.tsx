// First-run setup: four steps in one form (language, clinic, owner,
// preferences), each checked by its own schema when the user goes on, then
// one setup_create_org with everything. The refreshed bootstrap answer then
// replaces the wizard by the signed-in owner's recovery sheet.
import { useQueryClient } from '@tanstack/react-query';
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { BOOTSTRAP_KEY } from '../../lib/session/bootstrap';
import { commands } from '../../lib/client/command_client';
import { GateFrame } from '../../lib/ui/GateFrame';
import { useErrorText, useLanguage } from '../../lib/i18n/hooks';
import { SchemaForm } from '../../shared/forms/SchemaForm';
import { useSchemaForm } from '../../shared/forms/useSchemaForm';
import { Button } from '../../shared/ui/Button';
import { Callout } from '../../shared/ui/Callout';
import { RestorePanel } from '../backup';
import { JoinPanel } from '../join';
import { PreferenceFields } from '../../shared/forms/PreferenceFields';
import { ClinicStep, LanguageStep, OwnerStep, PreferencesIntro } from './setup/SetupSteps';
import { SETUP_STEPS, setupFormDefaults, setupInputOf, STEP_SCHEMAS, type SetupFormValues } from './setup/setup_input';
import { StepList } from './setup/StepList';
import { entryPanel, keptOfEntry, panelOf, type SetupPanel } from '../../lib/routing/setup_entry';

export function SetupWizard() {
  const { t } = useTranslation();
  const language = useLanguage();
  const errorText = useErrorText();
  const client = useQueryClient();
  const [step, setStep] = useState(0);
  // A Reload comes back to the panel its entry names.
  const [panel, setPanel] = useState<SetupPanel>(entryPanel);
  const [banner, setBanner] = useState<string | null>(null);
  const [creating, setCreating] = useState(false);
  const [initial] = useState(() => setupFormDefaults(language));
  const form = useSchemaForm(STEP_SCHEMAS[SETUP_STEPS[step]], initial);
  const last = step === SETUP_STEPS.length - 1;
  // The step that opens takes the focus on its first field (its chosen
  // language on the first step), unless a field of its own took it already.
  const body = useRef<HTMLDivElement>(null);
  const shownStep = useRef(step);
  useEffect(() => {
    if (shownStep.current === step) return;
    shownStep.current = step;
    const area = body.current;
    if (!area || area.contains(document.activeElement)) return;
    area
      .querySelector<HTMLElement>('input:not([type="hidden"]), select, textarea, [role="radio"][tabindex="0"]')
      ?.focus();
  }, [step]);

  // A new step starts unchecked: its errors appear only after its own Next.
  const goTo = (next: number) => {
    form.reset(form.getValues(), { keepDefaultValues: true });
    setBanner(null);
    setStep(next);
  };

  const create = async (values: SetupFormValues) => {
    setBanner(null);
    setCreating(true);
    try {
      await commands.setupCreateOrg(setupInputOf(values, language));
    } catch (error) {
      setBanner(errorText(error));
      setCreating(false);
      return;
    }
    // The gate replaces this screen once the new answer is in; nothing else here.
    await client.invalidateQueries({ queryKey: BOOTSTRAP_KEY });
  };

  // Each step gone on to is an entry of the page's history, so Back (in a
  // browser tab, or Alt+Left) returns to the step before rather than leaving
  // the page with everything typed; the form keeps the values. The entries
  // carry this wizard's own mark: one of an earlier page counts as the start.
  const [run] = useState(() => crypto.randomUUID());
  const goToStep = useRef(goTo);
  goToStep.current = goTo;
  const shown = useRef(step);
  shown.current = step;
  // The step of the history entry the page is on, and the pops the wizard's
  // own Back caused, which have already been shown.
  const entryStep = useRef(0);
  const ownPops = useRef(0);
  // Whether this run pushed the entry of the panel shown, which the panel's
  // own Back then leaves as the page's Back does.
  const pushedPanel = useRef(false);
  useEffect(() => {
    window.history.replaceState({ ...keptOfEntry(), setupRun: run, setupStep: 0 }, '');
    const onPop = (event: PopStateEvent) => {
      if (ownPops.current > 0) {
        ownPops.current -= 1;
        return;
      }
      const entry = event.state as { setupRun?: unknown; setupStep?: unknown } | null;
      const wanted = entry?.setupRun === run ? entry.setupStep : 0;
      const target = typeof wanted === 'number' && wanted >= 0 && wanted < SETUP_STEPS.length ? wanted : 0;
      entryStep.current = target;
      const shownPanel = panelOf(event.state);
      pushedPanel.current = shownPanel !== 'wizard' && entry?.setupRun === run;
      setPanel(shownPanel);
      if (target !== shown.current) goToStep.current(target);
    };
    window.addEventListener('popstate', onPop);
    return () => window.removeEventListener('popstate', onPop);
  }, [run]);

  const onValid = () => {
    if (last) {
      void create(form.getValues());
      return;
    }
    window.history.pushState({ setupRun: run, setupStep: step + 1 }, '');
    entryStep.current = step + 1;
    goTo(step + 1);
  };

  // A panel is an entry of its own: the page's Back returns to the wizard.
  // From the join panel the restore takes its place, and Back still returns to the wizard.
  const openPanel = (next: Exclude<SetupPanel, 'wizard'>) => {
    const entry = { setupRun: run, setupStep: 0, setupPanel: next };
    if (panel === 'wizard') {
      window.history.pushState(entry, '');
      pushedPanel.current = true;
    } else window.history.replaceState(entry, '');
    setPanel(next);
  };
  const closePanel = () => {
    setPanel('wizard');
    if (pushedPanel.current) {
      pushedPanel.current = false;
      ownPops.current += 1;
      window.history.back();
      return;
    }
    // Reloaded on the panel: its entry becomes the wizard's first step.
    window.history.replaceState({ setupRun: run, setupStep: 0 }, '');
  };

  // The wizard's own Back moves the page's history along with the step.
  const back = () => {
    goTo(step - 1);
    if (entryStep.current !== step) return;
    entryStep.current = step - 1;
    ownPops.current += 1;
    window.history.back();
  };

  return (
    <GateFrame wide>
      <section data-gate="setup">
        <h1 className="text-2xl font-semibold text-slate-900">{t('setup.title')}</h1>
        {panel === 'restore' && (
          <div className="mt-4">
            <RestorePanel fresh keepTyped />
            <Button variant="link" onClick={closePanel}>
              {t('backup.restore.back')}
            </Button>
          </div>
        )}
        {panel === 'join' && (
          <div className="mt-4">
            <JoinPanel keepTyped onBack={closePanel} onRestore={() => openPanel('restore')} />
          </div>
        )}
        {panel === 'wizard' && (
          <>
            <StepList current={step} />
            <SchemaForm form={form} onValid={onValid} className="flex flex-col gap-5">
              <div ref={body}>
                {step === 0 && <LanguageStep onRestore={() => openPanel('restore')} onJoin={() => openPanel('join')} />}
                {step === 1 && <ClinicStep />}
                {step === 2 && <OwnerStep />}
                {step === 3 && (
                  <div className="flex flex-col gap-4">
                    <PreferencesIntro />
                    <PreferenceFields />
                  </div>
                )}
              </div>
              {banner && <Callout tone="danger">{banner}</Callout>}
              <div className="flex items-center justify-between gap-3 border-t border-slate-200 pt-4">
                <Button variant="secondary" disabled={step === 0 || creating} onClick={back}>
                  {t('common.back')}
                </Button>
                <Button type="submit" large busy={creating} disabled={creating}>
                  {last ? t(creating ? 'setup.creating' : 'setup.create') : t('common.next')}
                </Button>
              </div>
            </SchemaForm>
          </>
        )}
      </section>
    </GateFrame>
  );
}
