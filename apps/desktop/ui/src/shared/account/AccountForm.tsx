// The owner's cloud-account form: e-mail, password and, once the account
// asked for it, the authenticator code, in the account texts.
import { useTranslation } from 'react-i18next';
import { AccountFields } from './AccountFields';
import type { AccountFormState } from './useAccountForm';

export function AccountForm({ form }: { form: AccountFormState }) {
  const { t } = useTranslation();
  return (
    <AccountFields
      values={form}
      disabled={form.busy}
      labels={{
        email: t('account.email'),
        password: t('account.password'),
        code: t('account.totp'),
        codeHint: t('account.totpHint'),
      }}
    />
  );
}
