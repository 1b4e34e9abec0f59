import type { DictionaryPart } from '../types';

// Codes of the update, diagnostics and help commands: the native reply
// carries only the code.
export const supportErrorTexts: DictionaryPart = {
  en: {
    errors: {
      update_busy: 'An update is already being installed. Wait for it to finish.',
      update_none: 'No update is waiting to be installed. Check for updates first.',
      update_failed: 'The update could not be downloaded or installed. Quillora was not changed. Try again later.',
      update_signature:
        'The downloaded update was refused: its signature does not match, so it may not come from Quillora. Quillora was not changed. Try again later, and tell support if this keeps happening.',
      update_not_installed:
        'This copy of Quillora was not installed with its installer, so it cannot install updates. Install Quillora to get them.',
      help_missing: 'The guide is not installed with this copy of Quillora.',
      bad_request: 'The request was not understood.',
    },
  },
  ar: {
    errors: {
      update_busy: 'يجري تثبيت تحديث بالفعل. انتظر حتى ينتهي.',
      update_none: 'لا يوجد تحديث في انتظار التثبيت. ابحث عن التحديثات أولًا.',
      update_failed: 'تعذّر تنزيل التحديث أو تثبيته. لم يتغير Quillora. حاول مرة أخرى لاحقًا.',
      update_signature:
        'رُفض التحديث الذي نُزّل: توقيعه غير مطابق، فقد لا يكون صادرًا من Quillora. لم يتغير Quillora. حاول مرة أخرى لاحقًا، وأبلغ الدعم إن تكرر ذلك.',
      update_not_installed:
        'نسخة Quillora هذه لم تُثبَّت ببرنامج التثبيت، فلا يمكنها تثبيت التحديثات. ثبّت Quillora لتصلك.',
      help_missing: 'الدليل غير مثبّت مع هذه النسخة من Quillora.',
      bad_request: 'لم يُفهم الطلب.',
    },
  },
};
