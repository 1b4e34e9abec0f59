// Joining an existing clinic in place of first-run setup; joining is not
// built yet, so the panel says so and offers its way back.
import { useTranslation } from 'react-i18next';
import { Button } from '../../shared/ui/Button';
import { NotAvailableYet } from '../../shared/ui/NotAvailableYet';

export function JoinPanel({ onBack }: { onBack: () => void }) {
  const { t } = useTranslation();
  return (
    <div data-panel="join">
      <NotAvailableYet titleKey="join.link" />
      <Button variant="link" onClick={onBack}>
        {t('common.back')}
      </Button>
    </div>
  );
}
