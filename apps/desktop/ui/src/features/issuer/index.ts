export { deviceLabel, ISSUER_OVERVIEW_KEY, issuerOverviewQuery } from './issuer_overview';
export type { IssuerOverview } from './issuer_overview';
export { RestoredNotice, restoredSteps } from './RestoredNotice';
export type { RestoredFrom } from './issuer_overview';
