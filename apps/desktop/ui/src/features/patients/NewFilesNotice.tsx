// Where new patient files are made, on a computer that does not give out
// file numbers: the computer that does, by its name, or, on a computer
// restored from its own backup whose numbering still sits with its former
// identity, the way back to numbering here.
import { useQuery } from '@tanstack/react-query';
import { useTranslation } from 'react-i18next';
import { deviceLabel, issuerOverviewQuery, RestoredNotice, restoredSteps } from '../issuer';
import { Callout } from '../../shared/ui/Callout';

export function NewFilesNotice() {
  const { t } = useTranslation();
  const { data: overview } = useQuery(issuerOverviewQuery());
  if (overview && restoredSteps(overview.restoredFrom, overview.cloudAvailable).takeOver)
    return <RestoredNotice restored={overview.restoredFrom} cloud={overview.cloudAvailable} />;
  const issuer = overview?.devices.find((device) => device.id === overview.status.issuerDeviceId);
  return (
    <Callout tone="info">
      {issuer ? t('patients.newOnlyOn', { name: deviceLabel(issuer) }) : t('patients.newOnlyIssuer')}
    </Callout>
  );
}
