import type { DictionaryPart } from '../../app/i18n/types';

// Texts of the performed-work undo dialogs and their error codes.
export const performedTexts: DictionaryPart = {
  en: {
    performed: {
      undo: 'Undo',
      undoConfirm: 'Cancel “{{name}}”? The record stays in the history as a correction.',
      chartGoesBack: 'The chart goes back to how it was before this procedure.',
      comesOff: 'Comes off the chart: {{list}}',
      goesBack: 'Goes back on the chart: {{list}}',
      chartChanged:
        'The chart of tooth {{tooth}} was changed after this procedure was recorded, so it is not put back automatically. What should happen to the chart?',
      undoKeep: 'Undo, leave the chart as it is',
      undoRestore: 'Undo and restore the chart',
      cancelled: 'Procedure cancelled.',
      condition: {
        caries: 'Caries',
        filling: 'Filling',
        crown: 'Crown',
        rct: 'Root canal (RCT)',
        missing: 'Missing',
        implant: 'Implant',
        bridge: 'Bridge',
        extraction_needed: 'Extraction needed',
        other: 'Other',
      },
    },
    errors: {
      already_voided: 'This procedure was already cancelled.',
      undo_needs_choice: "The tooth was changed after this procedure, so the chart can't be put back automatically. Choose what to do with the chart.",
    },
  },
  ar: {
    performed: {
      undo: 'تراجع',
      undoConfirm: 'إلغاء «{{name}}»؟ يبقى السجل في السجل التاريخي كتصحيح.',
      chartGoesBack: 'يعود المخطط إلى ما كان عليه قبل هذا الإجراء.',
      comesOff: 'يُزال من المخطط: {{list}}',
      goesBack: 'يعود إلى المخطط: {{list}}',
      chartChanged: 'تغيّر مخطط السن {{tooth}} بعد تسجيل هذا الإجراء، فلا يُعاد تلقائيًا. ماذا تريد أن يحدث للمخطط؟',
      undoKeep: 'تراجع مع إبقاء المخطط كما هو',
      undoRestore: 'تراجع واستعادة المخطط',
      cancelled: 'أُلغي الإجراء.',
      condition: {
        caries: 'تسوس',
        filling: 'حشوة',
        crown: 'تاج',
        rct: 'علاج عصب (RCT)',
        missing: 'مفقود',
        implant: 'زرعة',
        bridge: 'جسر',
        extraction_needed: 'يحتاج إلى خلع',
        other: 'أخرى',
      },
    },
    errors: {
      already_voided: 'أُلغي هذا الإجراء من قبل.',
      undo_needs_choice: 'تغيّر السن بعد هذا الإجراء، فلا يمكن إعادة المخطط تلقائيًا. اختر ما يحدث للمخطط.',
    },
  },
};
