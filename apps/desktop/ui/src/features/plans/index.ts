export { DeclineItemDialog } from './DeclineItemDialog';
export { archName, moneyText, planTitle, reloadQueries, surfacesShown, toothText } from './plan';
export { PlansTab } from './PlansTab';
