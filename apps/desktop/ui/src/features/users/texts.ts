import type { DictionaryPart } from '../../lib/i18n/types';

// Texts of the users screen, its dialogs and the own-secret change.
export const userTexts: DictionaryPart = {
  en: {
    users: {
      title: 'Users',
      intro: 'Everyone can use every screen. Each change is recorded in the audit log under the user who made it.',
      add: 'Add user',
      addTitle: 'New user',
      editTitle: 'Edit user',
      displayName: 'Name',
      username: 'Username',
      kind: 'Sign-in',
      status: 'Status',
      owner: 'Owner',
      you: 'you',
      language: 'Preferred language',
      noPreference: 'Device default',
      resetSecret: 'Reset PIN / password',
      resetTitle: 'Reset sign-in for {{name}}',
      deleteConfirm: 'Move {{name}} to the Trash? They will no longer be able to sign in.',
      created: 'User created',
    },
    auth: {
      currentSecret: 'Current PIN or password',
      secretChanged: 'Your PIN / password was changed',
    },
    errors: {
      username_taken: 'This username is already used.',
      wrong_current_secret: 'Your current PIN/password is wrong.',
      last_owner: 'The clinic must keep at least one active owner.',
      cannot_delete_self: 'You cannot delete your own user.',
      cannot_deactivate_self: 'You cannot deactivate your own user.',
    },
  },
  ar: {
    users: {
      title: 'المستخدمون',
      intro: 'كل المستخدمين يمكنهم استخدام كل الشاشات. كل تغيير يُسجَّل في سجل التغييرات باسم من قام به.',
      add: 'إضافة مستخدم',
      addTitle: 'مستخدم جديد',
      editTitle: 'تعديل المستخدم',
      displayName: 'الاسم',
      username: 'اسم المستخدم',
      kind: 'طريقة الدخول',
      status: 'الحالة',
      owner: 'المالك',
      you: 'أنت',
      language: 'اللغة المفضلة',
      noPreference: 'لغة الجهاز',
      resetSecret: 'إعادة تعيين رمز الدخول',
      resetTitle: 'إعادة تعيين رمز الدخول لـ {{name}}',
      deleteConfirm: 'نقل {{name}} إلى سلة المحذوفات؟ لن يتمكن من تسجيل الدخول بعد ذلك.',
      created: 'تمت إضافة المستخدم',
    },
    auth: {
      currentSecret: 'الرمز أو كلمة المرور الحالية',
      secretChanged: 'تم تغيير رمز الدخول',
    },
    errors: {
      username_taken: 'اسم المستخدم هذا مستخدم بالفعل.',
      wrong_current_secret: 'رمز الدخول الحالي غير صحيح.',
      last_owner: 'يجب أن يبقى للعيادة مالك نشط واحد على الأقل.',
      cannot_delete_self: 'لا يمكنك حذف حسابك.',
      cannot_deactivate_self: 'لا يمكنك إيقاف حسابك.',
    },
  },
};
