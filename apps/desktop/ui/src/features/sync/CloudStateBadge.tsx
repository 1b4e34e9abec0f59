// The cloud sync card's state: its badge beside the last sync time, and the
// notice under that row saying what the state means for this computer.
import { useTranslation } from 'react-i18next';
import { Badge } from '../../shared/ui/Badge';
import { Callout } from '../../shared/ui/Callout';
import { CLOUD_STATE_LOOK, type CloudState } from './cloud_state';

export function CloudStateBadge({ state }: { state: CloudState }) {
  const { t } = useTranslation();
  const look = CLOUD_STATE_LOOK[state];
  // Without a relay the badge stays a quiet label: nothing is wrong.
  if (state === 'notSetUp')
    return (
      <span
        data-cloud-state={state}
        className="inline-flex items-center rounded-full bg-slate-50 px-2 py-0.5 text-xs font-medium text-slate-500"
      >
        {t(look.label)}
      </span>
    );
  return (
    <span data-cloud-state={state} className="contents">
      <Badge tone={look.badge}>{t(look.label)}</Badge>
    </span>
  );
}

export function CloudStateHint({ state }: { state: CloudState }) {
  const { t } = useTranslation();
  const { hint } = CLOUD_STATE_LOOK[state];
  if (hint === null) return null;
  return <Callout tone={hint.tone}>{t(hint.text)}</Callout>;
}
