// The getting-started checklist's record and the steps built from it. A step
// is done only while its condition holds; nothing but the hidden flag is kept.
import type { OnboardingStatus } from '../../lib/cache/first_queries';

export type { OnboardingStatus };

export type OnboardingStepKey = 'staff' | 'prices' | 'backup' | 'print';

export interface OnboardingStep {
  key: OnboardingStepKey;
  done: boolean;
  to: string;
}

export function onboardingSteps(status: OnboardingStatus): OnboardingStep[] {
  return [
    { key: 'staff', done: status.doctors > 0 && status.chairs > 0, to: '/settings/staff' },
    { key: 'prices', done: status.pricedProcedures > 0, to: '/settings/staff' },
    { key: 'backup', done: status.backupFolderSet, to: '/backup' },
    { key: 'print', done: status.testPagePrinted, to: '/settings' },
  ];
}

// What the checklist shows: the panel, only the show button, or nothing
// (every step done, hidden or not).
export function checklistView(status: OnboardingStatus): 'panel' | 'show-button' | 'nothing' {
  const steps = onboardingSteps(status);
  if (steps.every((step) => step.done)) return 'nothing';
  return status.dismissed ? 'show-button' : 'panel';
}
