// The catalogue's procedures grouped by their categories, as every procedure
// select offers them (recording work, plan items).
import { useBilingualText } from '../../lib/i18n/hooks';
import { useFormat } from '../../shared/format/useFormat';
import type { Procedure, ProcedureCategory } from '../../shared/staff/types';

// The catalogue in one group per category, in the categories' order, then "—".
export function groupProcedures(procedures: Procedure[], categories: ProcedureCategory[]): { category: ProcedureCategory | null; items: Procedure[] }[] {
  const groups = categories.map((category) => ({ category, items: procedures.filter((p) => p.categoryId === category.id) }));
  const known = new Set(categories.map((c) => c.id));
  const rest = procedures.filter((p) => p.categoryId === null || !known.has(p.categoryId));
  return [...groups, { category: null, items: rest }].filter((group) => group.items.length > 0);
}

// A procedure select's options: the catalogue grouped as above, each with its
// price in the clinic's money format, a procedure without a price by its name alone.
export function ProcedureOptionGroups({ procedures, categories }: { procedures: Procedure[]; categories: ProcedureCategory[] }) {
  const name = useBilingualText();
  const format = useFormat();
  return (
    <>
      {groupProcedures(procedures, categories).map((group) => (
        <optgroup key={group.category?.id ?? '-'} label={group.category ? name(group.category.nameAr, group.category.nameEn) : '—'}>
          {group.items.map((p) => (
            <option key={p.id} value={p.id}>
              {p.defaultPricePt === 0 ? name(p.nameAr, p.nameEn) : `${name(p.nameAr, p.nameEn)} — ${format.money(p.defaultPricePt)}`}
            </option>
          ))}
        </optgroup>
      ))}
    </>
  );
}
