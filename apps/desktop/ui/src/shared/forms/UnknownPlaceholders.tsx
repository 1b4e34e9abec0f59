// The warning under a template's texts when they name a placeholder the
// template does not know; saving stays possible (the text may mean it).
import { useTranslation } from 'react-i18next';
import { Callout } from '../ui/Callout';
import { unknownPlaceholders } from './placeholders';

export function UnknownPlaceholders({
  texts,
  known,
}: {
  texts: readonly (string | null | undefined)[];
  known: readonly string[];
}) {
  const { t } = useTranslation();
  const unknown = unknownPlaceholders(texts, known);
  if (unknown.length === 0) return null;
  // Each name kept left to right inside the sentence of either language.
  const names = unknown.map((name) => `\u2066${name}\u2069`).join(' ');
  return (
    <div data-unknown-placeholders="">
      <Callout tone="warning">{t('templates.unknownPlaceholder', { names })}</Callout>
    </div>
  );
}
