export { DiscountField } from './DiscountField';
export { categoriesQuery } from './queries';
