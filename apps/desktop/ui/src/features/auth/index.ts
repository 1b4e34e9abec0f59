export { CurrentSecretField } from './CurrentSecretField';
export { SecretFields } from './SecretFields';
export type { SecretKind } from './SecretFields';
