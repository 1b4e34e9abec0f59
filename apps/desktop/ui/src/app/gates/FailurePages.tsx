// The start-up failure pages. None offers an action: the native side
// has recorded the failure, and the message is what support needs.
import * as Collapsible from '@radix-ui/react-collapsible';
import { ChevronDown } from 'lucide-react';
import { useTranslation } from 'react-i18next';
import { Callout } from '../../shared/ui/Callout';
import { Ltr } from '../../shared/ui/Ltr';
import { GateFrame } from '../../lib/ui/GateFrame';

function TechnicalText({ message }: { message: string }) {
  return (
    <pre dir="ltr" className="mt-2 whitespace-pre-wrap break-all font-mono text-xs" data-testid="startup-message">
      {message}
    </pre>
  );
}

// The native text, folded away under "Technical details" until asked for.
function TechnicalDetails({ message }: { message: string }) {
  const { t } = useTranslation();
  return (
    <Collapsible.Root className="mt-4">
      <Collapsible.Trigger className="group inline-flex items-center gap-1 text-sm text-slate-700 hover:underline">
        <ChevronDown aria-hidden="true" className="size-4 transition-transform group-data-[state=open]:rotate-180" />
        {t('fatal.migration.details')}
      </Collapsible.Trigger>
      <Collapsible.Content>
        <TechnicalText message={message} />
      </Collapsible.Content>
    </Collapsible.Root>
  );
}

export function MigrationFailurePage({ message }: { message: string }) {
  const { t } = useTranslation();
  const restored = message.includes('restored=true');
  return (
    <GateFrame>
      <h1 className="mb-4 text-xl font-semibold">{t('fatal.migration.title')}</h1>
      <Callout tone={restored ? 'warning' : 'danger'}>
        <p>{t(restored ? 'fatal.migration.restored' : 'fatal.migration.notRestored')}</p>
        <p className="mt-2">{t('fatal.migration.next')}</p>
      </Callout>
      <TechnicalDetails message={message} />
    </GateFrame>
  );
}

export function StartupFailurePage({ message }: { message: string }) {
  const { t } = useTranslation();
  return (
    <GateFrame>
      <h1 className="mb-4 text-xl font-semibold">{t('fatal.title')}</h1>
      <Callout tone="danger">
        <p>{t('fatal.body')}</p>
        <TechnicalText message={message} />
      </Callout>
    </GateFrame>
  );
}

// What a start could not use, by the reason the native side gives: the data
// folder or this computer's key, with something else at its place or not
// made there.
const placeFailures: Record<string, { group: string; cause: string; next: string }> = {
  dataFolderNotAFolder: { group: 'dataFolder', cause: 'notAFolder', next: 'moveIt' },
  dataFolderCannotBeMade: { group: 'dataFolder', cause: 'cannotBeMade', next: 'allowIt' },
  machineKeyNotAKey: { group: 'machineKey', cause: 'notAKey', next: 'moveIt' },
  machineKeyCannotBeMade: { group: 'machineKey', cause: 'cannotBeMade', next: 'allowIt' },
};

export function isPlaceFailure(reason: string | undefined): reason is string {
  return reason !== undefined && Object.hasOwn(placeFailures, reason);
}

// The cause and the way out in the interface's language, with the path; the
// native text stays for support.
export function PlaceFailurePage({ reason, path, message }: { reason: string; path: string; message: string }) {
  const { t } = useTranslation();
  const { group, cause, next } = placeFailures[reason] ?? placeFailures.dataFolderCannotBeMade;
  return (
    <GateFrame>
      <h1 className="mb-4 text-xl font-semibold">{t(`fatal.${group}.title`)}</h1>
      <Callout tone="danger">
        <p>{t(`fatal.${group}.${cause}`)}</p>
        <p className="mt-2 break-all font-mono text-sm" data-testid="failure-path">
          <Ltr>{path}</Ltr>
        </p>
        <p className="mt-2">{t(`fatal.${group}.${next}`)}</p>
      </Callout>
      <TechnicalDetails message={message} />
    </GateFrame>
  );
}

export function NotOwnerSetupNotice() {
  const { t } = useTranslation();
  return (
    <GateFrame>
      <Callout tone="warning">{t('recovery.notOwner')}</Callout>
    </GateFrame>
  );
}
