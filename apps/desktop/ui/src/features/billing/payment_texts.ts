import type { DictionaryPart } from '../../lib/i18n/types';

// Texts of the payment and reversal dialogs, the payment history and the balance badges.
export const paymentTexts: DictionaryPart = {
  en: {
    billing: {
      unpaid: 'Unpaid: {{amount}}',
      overdueTitle: '{{amount}} in overdue installments',
      nothingToPay: 'Nothing is owed on any visit or plan.',
      paymentRecorded: 'Payment recorded.',
      maxAmount: 'At most {{amount}}',
      amountExample: 'Type an amount such as 500 or 500.50',
      reference: 'Reference',
      referenceHint: 'Cheque number or transfer reference (optional).',
      installment: 'Installment',
      noInstallment: 'Not for an installment',
      installmentCap: 'A payment for an installment cannot be more than what that installment still needs.',
      paymentsHint: 'Payments are never edited or deleted. A wrong entry is corrected with a reversal that stays visible here and on the statement.',
      noPayments: 'No payments yet.',
      receipt: 'Receipt',
      reversal: 'Reversal',
      printReceipt: 'Print receipt',
    },
    errors: {
      payment_exceeds_remaining: 'A payment cannot be more than what remains to be paid.',
      visit_required: 'Choose a visit.',
      plan_required: 'Choose a treatment plan.',
      invalid_payment_method: 'Choose an active payment method.',
      payment_exceeds_installment: 'A payment for an installment cannot be more than that installment still needs.',
      installment_mismatch: 'That installment belongs to another visit or plan.',
      cannot_reverse_a_reversal: "A reversal can't be reversed. Record a new payment instead.",
      already_reversed: 'This payment was already reversed.',
    },
  },
  ar: {
    billing: {
      unpaid: 'غير مسدد: {{amount}}',
      overdueTitle: '{{amount}} أقساط متأخرة',
      nothingToPay: 'لا يوجد مبلغ مستحق على أي زيارة أو خطة.',
      paymentRecorded: 'تم تسجيل الدفعة.',
      maxAmount: 'بحد أقصى {{amount}}',
      amountExample: 'اكتب مبلغًا مثل 500 أو 500.50',
      reference: 'المرجع',
      referenceHint: 'رقم الشيك أو مرجع التحويل (اختياري).',
      installment: 'القسط',
      noInstallment: 'ليست لقسط',
      installmentCap: 'لا يمكن أن تزيد الدفعة المرتبطة بقسط عمّا يحتاجه هذا القسط.',
      paymentsHint: 'لا تُعدَّل المدفوعات ولا تُحذف. الإدخال الخاطئ يُصحَّح بقيد عكسي يظهر هنا وفي كشف الحساب.',
      noPayments: 'لا توجد مدفوعات بعد.',
      receipt: 'الإيصال',
      reversal: 'قيد عكسي',
      printReceipt: 'طباعة الإيصال',
    },
    errors: {
      payment_exceeds_remaining: 'لا يمكن أن تزيد الدفعة عن المبلغ المتبقي.',
      visit_required: 'اختر زيارة.',
      plan_required: 'اختر خطة علاج.',
      invalid_payment_method: 'اختر طريقة دفع مفعّلة.',
      payment_exceeds_installment: 'لا يمكن أن تزيد الدفعة المرتبطة بقسط عمّا يحتاجه هذا القسط.',
      installment_mismatch: 'هذا القسط يخص زيارة أو خطة أخرى.',
      cannot_reverse_a_reversal: 'لا يمكن عكس القيد العكسي. سجّل دفعة جديدة بدلًا منه.',
      already_reversed: 'سبق عكس هذه الدفعة.',
    },
  },
};

// Texts the billing tab and the invoice screen share with the payment screens.
export const paymentSharedTexts: DictionaryPart = {
  en: {
    billing: {
      method: 'Method',
      reverse: 'Reverse payment',
      reverseIntro: 'Reverse payment {{receipt}} of {{amount}}? A correction entry is added; the original stays on record.',
      reversed: 'Reversed',
    },
  },
  ar: {
    billing: {
      method: 'الطريقة',
      reverse: 'عكس الدفعة',
      reverseIntro: 'عكس الدفعة {{receipt}} بمبلغ {{amount}}؟ يُضاف قيد تصحيح وتبقى الدفعة الأصلية مسجلة.',
      reversed: 'معكوسة',
    },
  },
};

// Texts of the instalment plan dialog.
export const installmentPlanTexts: DictionaryPart = {
  en: {
    billing: {
      installmentTotal: 'Amount to split',
      installmentMode: 'Schedule',
      modeEqual: 'Equal installments',
      modeCustom: 'Custom amounts and dates',
      installmentCount: 'Number of installments',
      firstDue: 'First due date',
      everyMonths: 'Months apart',
      remainderLast: 'Any rounding remainder goes on the last installment, so the parts add up exactly.',
      addInstallment: 'Add installment',
      partsSum: 'Installments add up to {{sum}} of {{total}}',
      createInstallments: 'Create schedule',
      installmentsCreated: 'Installment schedule created.',
    },
    errors: {
      invalid_installment_total: 'The amount must be more than 0 and not more than what remains.',
      installments_exist: 'There is already an active installment schedule here.',
      invoice_not_issued: 'Only an issued invoice can be voided or paid.',
      invoice_required: 'Choose an invoice.',
    },
  },
  ar: {
    billing: {
      installmentTotal: 'المبلغ المراد تقسيمه',
      installmentMode: 'الجدول',
      modeEqual: 'أقساط متساوية',
      modeCustom: 'مبالغ وتواريخ مخصصة',
      installmentCount: 'عدد الأقساط',
      firstDue: 'تاريخ أول قسط',
      everyMonths: 'شهور بين الأقساط',
      remainderLast: 'أي كسر ناتج عن التقريب يُضاف إلى القسط الأخير ليكون المجموع مضبوطًا.',
      addInstallment: 'إضافة قسط',
      partsSum: 'مجموع الأقساط {{sum}} من {{total}}',
      createInstallments: 'إنشاء الجدول',
      installmentsCreated: 'تم إنشاء جدول الأقساط.',
    },
    errors: {
      invalid_installment_total: 'يجب أن يكون المبلغ أكبر من 0 وألا يزيد عن المتبقي.',
      installments_exist: 'يوجد جدول أقساط فعّال هنا بالفعل.',
      invoice_not_issued: 'لا تُلغى أو تُسدَّد إلا الفاتورة الصادرة.',
      invoice_required: 'اختر فاتورة.',
    },
  },
};
