// The patient categories, as their screen and the patient form's choice read
// them: one key, one query function.
import { queryOptions } from '@tanstack/react-query';
import { commands } from '../../lib/client/command_client';
import type { DiscountDto } from '../../shared/categories/discount_field';

export interface PatientCategory {
  id: string;
  nameAr: string | null;
  nameEn: string | null;
  active: boolean;
  defaultDiscount: DiscountDto | null;
  updatedAt: number;
}

export const CATEGORIES_KEY = ['categories'];

export function categoriesQuery() {
  return queryOptions({ queryKey: CATEGORIES_KEY, queryFn: () => commands.categoriesList<PatientCategory[]>() });
}
