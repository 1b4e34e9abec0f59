import type { DictionaryPart } from '../../lib/i18n/types';

// Texts of the billing card's payment-methods and numbering sections.
export const billingSettingsTexts: DictionaryPart = {
  en: {
    billing: {
      methods: 'Payment methods',
      addMethod: 'Add method',
      methodsHint: 'Labels only: nothing is processed. Deactivate a method to stop offering it; past payments keep it.',
      numbering: 'Invoice and receipt numbers',
      numberingHint:
        "Each device numbers its own invoices and receipts with its own prefix (for example R-0001 on reception, D-0001 on a doctor's laptop), so two devices never issue the same number. The prefix can be changed until the first number is issued.",
      series: { invoice: 'Invoices', receipt: 'Receipts' },
      prefix: 'Prefix',
      nextNumber: 'Next number',
      prefixLocked: 'numbers already issued',
    },
    errors: {
      invalid_prefix: 'Use {{prefixMin}} to {{prefixMax}} capital letters or digits.',
      prefix_in_use: 'Another device already uses that prefix.',
      prefix_locked: 'Numbers were already issued with this prefix.',
    },
  },
  ar: {
    billing: {
      methods: 'طرق الدفع',
      addMethod: 'إضافة طريقة',
      methodsHint: 'مجرد مسميات: لا تتم أي معالجة للدفع. أوقف الطريقة لإخفائها، وتبقى في المدفوعات السابقة.',
      numbering: 'أرقام الفواتير والإيصالات',
      numberingHint:
        'يرقّم كل جهاز فواتيره وإيصالاته ببادئة خاصة به (مثل R-0001 في الاستقبال وD-0001 على حاسوب الطبيب)، فلا يصدر جهازان الرقم نفسه. يمكن تغيير البادئة حتى يصدر أول رقم.',
      series: { invoice: 'الفواتير', receipt: 'الإيصالات' },
      prefix: 'البادئة',
      nextNumber: 'الرقم التالي',
      prefixLocked: 'صدرت أرقام بالفعل',
    },
    errors: {
      invalid_prefix: 'استخدم من {{prefixMin}} إلى {{prefixMax}} أحرف كبيرة أو أرقام.',
      prefix_in_use: 'جهاز آخر يستخدم هذه البادئة بالفعل.',
      prefix_locked: 'صدرت أرقام بهذه البادئة بالفعل.',
    },
  },
};
