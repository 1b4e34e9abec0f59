import type { DictionaryPart } from '../../lib/i18n/types';

// Texts of the patient categories screen and of the discount input.
export const categoryTexts: DictionaryPart = {
  en: {
    categories: {
      title: 'Patient categories',
      intro: 'Groups such as “Staff” or “Company X employees”, used later for discounts. Deleting a category moves it to the Trash.',
      add: 'Add category',
      empty: 'No categories yet.',
      deleteConfirm: 'Move “{{name}}” to the Trash?',
    },
    billing: {
      categoryDiscount: 'Default discount',
      discountNone: 'No discount',
      discountPercent: 'Percentage',
      discountAmount: 'Fixed amount',
      discountValue: 'value',
    },
  },
  ar: {
    categories: {
      title: 'فئات المرضى',
      intro: 'مجموعات مثل «العاملين» أو «موظفو شركة س»، وتُستخدم لاحقًا في الخصومات. حذف الفئة ينقلها إلى سلة المحذوفات.',
      add: 'إضافة فئة',
      empty: 'لا توجد فئات بعد.',
      deleteConfirm: 'نقل «{{name}}» إلى سلة المحذوفات؟',
    },
    billing: {
      categoryDiscount: 'الخصم الافتراضي',
      discountNone: 'بدون خصم',
      discountPercent: 'نسبة مئوية',
      discountAmount: 'مبلغ ثابت',
      discountValue: 'القيمة',
    },
  },
};
