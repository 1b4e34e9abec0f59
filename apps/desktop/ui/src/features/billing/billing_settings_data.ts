// What the billing card of the settings screen reads: the clinic's payment
// methods and this device's two number series, with their query keys.
import { queryOptions, useQuery } from '@tanstack/react-query';
import { commands } from '../../lib/client/command_client';

export interface PaymentMethod {
  id: string;
  code: string | null;
  nameAr: string | null;
  nameEn: string | null;
  sort: number;
  active: boolean;
}

export interface SeriesStatus {
  series: 'invoice' | 'receipt';
  prefix: string;
  lastIssued: number;
  nextNumber: string;
  canChangePrefix: boolean;
}

// Both method lists start with this element, so one invalidation reloads both.
export const PAYMENT_METHODS_KEY = ['payment-methods'];
export const ALL_PAYMENT_METHODS_KEY = ['payment-methods', 'all'];
export const ACTIVE_PAYMENT_METHODS_KEY = ['payment-methods', 'active'];
export const NUMBERING_KEY = ['numbering'];

// The prefix as the command will store it: trimmed and upper-cased.
export const normalizedPrefix = (text: string) => text.trim().toUpperCase();

// Every method (the settings card) or the active ones, which a new payment
// may be recorded with.
export function allPaymentMethodsQuery() {
  return queryOptions({ queryKey: ALL_PAYMENT_METHODS_KEY, queryFn: () => commands.paymentMethodsList<PaymentMethod[]>(true) });
}

export function activePaymentMethodsQuery() {
  return queryOptions({
    queryKey: ACTIVE_PAYMENT_METHODS_KEY,
    queryFn: () => commands.paymentMethodsList<PaymentMethod[]>(false),
    staleTime: 30_000,
  });
}

export function numberingQuery() {
  return queryOptions({ queryKey: NUMBERING_KEY, queryFn: () => commands.numberingStatus<SeriesStatus[]>() });
}

export function useActivePaymentMethods() {
  return useQuery(activePaymentMethodsQuery());
}
