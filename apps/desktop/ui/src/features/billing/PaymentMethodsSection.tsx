// The billing card's payment methods: every method, inactive ones struck
// through, each edited in place, and new ones added at the end; one editor at
// a time. The names go to the command as typed (trimmed): it alone decides
// whether a name is missing.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { Check, Pencil, Plus, X } from 'lucide-react';
import { useEffect, useId, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { commands } from '../../lib/client/command_client';
import { useBilingualText, useErrorText } from '../../lib/i18n/hooks';
import { useToast } from '../../lib/toast/ToastProvider';
import { INPUT_CLASS } from '../../shared/forms/FieldFrame';
import { Badge } from '../../shared/ui/Badge';
import { Button } from '../../shared/ui/Button';
import { IconButton } from '../../shared/ui/IconButton';
import { Spinner } from '../../shared/ui/Spinner';
import { allPaymentMethodsQuery, PAYMENT_METHODS_KEY } from './billing_settings_data';

interface EditorValues {
  nameAr: string;
  nameEn: string;
  active: boolean;
}

const EMPTY: EditorValues = { nameAr: '', nameEn: '', active: true };
const orNull = (text: string) => (text.trim() === '' ? null : text.trim());

function MethodEditor({
  start,
  onSave,
  onCancel,
}: {
  start: EditorValues;
  onSave: (values: EditorValues) => void;
  onCancel: () => void;
}) {
  const { t } = useTranslation();
  const [values, setValues] = useState(start);
  const arabic = useRef<HTMLInputElement>(null);
  const activeId = useId();
  useEffect(() => arabic.current?.focus(), []);
  return (
    <li className="flex flex-wrap items-center gap-2 p-2" data-row="method-editor">
      <input
        autoComplete="off"
        ref={arabic}
        dir="rtl"
        aria-label={t('common.nameAr')}
        placeholder={t('common.nameAr')}
        value={values.nameAr}
        onChange={(event) => setValues({ ...values, nameAr: event.target.value })}
        className={`${INPUT_CLASS} w-44`}
      />
      <input
        autoComplete="off"
        dir="ltr"
        aria-label={t('common.nameEn')}
        placeholder={t('common.nameEn')}
        value={values.nameEn}
        onChange={(event) => setValues({ ...values, nameEn: event.target.value })}
        className={`${INPUT_CLASS} w-44`}
      />
      <label htmlFor={activeId} className="inline-flex items-center gap-2 text-sm">
        <input
          id={activeId}
          type="checkbox"
          className="size-4"
          checked={values.active}
          onChange={(event) => setValues({ ...values, active: event.target.checked })}
        />
        {t('common.active')}
      </label>
      <IconButton label={t('common.save')} onClick={() => onSave(values)}>
        <Check className="size-4" aria-hidden="true" />
      </IconButton>
      <IconButton label={t('common.cancel')} onClick={onCancel}>
        <X className="size-4" aria-hidden="true" />
      </IconButton>
    </li>
  );
}

export function PaymentMethodsSection() {
  const { t } = useTranslation();
  const name = useBilingualText();
  const errorText = useErrorText();
  const notify = useToast();
  const queries = useQueryClient();
  const methods = useQuery(allPaymentMethodsQuery());
  // Which editor is open: a method's id, "new" for the add row, or none.
  const [editing, setEditing] = useState<{ id: string | null; start: EditorValues } | null>(null);

  const save = async (values: EditorValues) => {
    if (!editing) return;
    try {
      await commands.paymentMethodSave(editing.id, {
        nameAr: orNull(values.nameAr),
        nameEn: orNull(values.nameEn),
        active: values.active,
      });
      setEditing(null);
      await queries.invalidateQueries({ queryKey: PAYMENT_METHODS_KEY });
      notify(t('common.saved'), 'success');
    } catch (failure) {
      notify(errorText(failure), 'error');
    }
  };
  const editor = (start: EditorValues, key: string) => (
    <MethodEditor key={key} start={start} onSave={(values) => void save(values)} onCancel={() => setEditing(null)} />
  );

  return (
    <section className="flex flex-col gap-3" data-section="payment-methods" aria-labelledby="payment-methods-title">
      <div className="flex items-center justify-between gap-2">
        <h3 id="payment-methods-title" className="font-semibold">
          {t('billing.methods')}
        </h3>
        <Button
          variant="secondary"
          icon={<Plus className="size-4" aria-hidden="true" />}
          onClick={() => setEditing({ id: null, start: EMPTY })}
        >
          {t('billing.addMethod')}
        </Button>
      </div>
      <p className="text-xs text-slate-500">{t('billing.methodsHint')}</p>
      {methods.isPending ? (
        <Spinner className="size-5" />
      ) : (
        <ul className="divide-y divide-slate-200 rounded-lg border border-slate-200">
          {(methods.data ?? []).map((method) =>
            editing?.id === method.id ? (
              editor(editing.start, `edit-${method.id}`)
            ) : (
              <li key={method.id} className="flex items-center justify-between gap-2 p-2" data-row="method">
                <span className="flex items-center gap-2">
                  <span className={method.active ? '' : 'text-slate-400 line-through'}>
                    {name(method.nameAr, method.nameEn)}
                  </span>
                  {!method.active && <Badge>{t('common.inactive')}</Badge>}
                </span>
                <IconButton
                  label={t('common.edit')}
                  row={name(method.nameAr, method.nameEn)}
                  onClick={() =>
                    setEditing({
                      id: method.id,
                      start: { nameAr: method.nameAr ?? '', nameEn: method.nameEn ?? '', active: method.active },
                    })
                  }
                >
                  <Pencil className="size-4" aria-hidden="true" />
                </IconButton>
              </li>
            ),
          )}
          {editing && editing.id === null && editor(editing.start, 'new')}
        </ul>
      )}
    </section>
  );
}
