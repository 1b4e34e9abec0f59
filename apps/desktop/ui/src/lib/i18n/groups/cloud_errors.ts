import type { DictionaryPart } from '../types';

// Codes of failed cloud work: the sign-in to the owner's account, the key
// escrow and the device-signed calls. The reply carries only the code; any
// other cloud_ code reads as the generic text.
export const cloudErrorTexts: DictionaryPart = {
  en: {
    errors: {
      cloud_not_configured: 'This copy of Quillora is not connected to the cloud service.',
      cloud_bad_email: 'This email does not look right.',
      cloud_offline: 'Could not reach the server. Check the internet connection and try again.',
      cloud_protocol: 'The server answered in an unexpected way. Try again later.',
      cloud_bad_login: 'The email or password is wrong.',
      cloud_email_not_confirmed: 'Confirm your email first (check your inbox), then sign in.',
      cloud_too_many_requests: 'Too many attempts. Wait a few minutes and try again.',
      cloud_auth_error: 'Signing in did not work. Try again.',
      cloud_mfa_required: 'Enter the 6-digit code from your authenticator app.',
      cloud_bad_totp: 'That code is not right. Use the code that is showing now.',
      cloud_device_key_lost:
        'This computer can no longer sign requests to the cloud service since its key was recovered. Remove it from the clinic and join again to use the cloud here.',
      cloud_escrow_missing:
        'The clinic key is not stored with the account yet. Use the recovery code, or turn on account recovery from a computer that works (Settings, Security).',
      cloud_escrow_mismatch: 'The server holds a different key for this clinic.',
      cloud_escrow_not_configured: 'Account recovery is not available on the server yet. Contact support.',
      cloud_owner_login_required: "Sign in with the clinic owner's account.",
      cloud_email_not_verified: "Confirm the account's e-mail address first (check your inbox).",
      cloud_org_not_yours: 'This clinic belongs to another account.',
      cloud_org_ambiguous: 'This account owns more than one clinic.',
      cloud_org_unknown: 'The clinic is not known to the server.',
      cloud_device_not_registered: 'This computer is not registered with the clinic yet.',
      cloud_unknown_device:
        'This computer is not registered with the cloud service, so it cannot send from here. Save the report as a file and send it by e-mail.',
      cloud_device_revoked: 'This computer was removed by the clinic owner.',
      cloud_device_not_introduced:
        'This computer is not yet known to the cloud service: the owner signs in once under Security to connect it.',
      cloud_certificate_untrusted: "The cloud server's certificate is not trusted by this computer. Contact support.",
      cloud_device_in_other_org: 'This computer belongs to another clinic.',
      cloud_stale_timestamp: 'The time on this PC is too far off to talk to the server.',
      cloud_replay: 'The request was repeated. Try again.',
      cloud_rate_limited: 'Too many requests. Wait a minute and try again.',
      cloud_internal: 'The server had a problem. Try again later.',
      cloud_too_large: 'That is too large to send.',
    },
  },
  ar: {
    errors: {
      cloud_not_configured: 'هذه النسخة من البرنامج غير متصلة بالخدمة السحابية.',
      cloud_bad_email: 'هذا البريد الإلكتروني لا يبدو صحيحًا.',
      cloud_offline: 'تعذّر الوصول إلى الخادم. افحص اتصال الإنترنت وحاول مرة أخرى.',
      cloud_protocol: 'ردّ الخادم بشكل غير متوقع. حاول لاحقًا.',
      cloud_bad_login: 'البريد الإلكتروني أو كلمة المرور غير صحيحة.',
      cloud_email_not_confirmed: 'أكّد بريدك الإلكتروني أولًا (راجع صندوق الوارد) ثم سجّل الدخول.',
      cloud_too_many_requests: 'محاولات كثيرة. انتظر بضع دقائق ثم حاول مرة أخرى.',
      cloud_auth_error: 'لم ينجح تسجيل الدخول. حاول مرة أخرى.',
      cloud_mfa_required: 'أدخل الرمز المكوّن من 6 أرقام من تطبيق المصادقة.',
      cloud_bad_totp: 'الرمز غير صحيح. استخدم الرمز الظاهر الآن.',
      cloud_device_key_lost:
        'لم يعد هذا الجهاز قادرًا على توقيع الطلبات إلى الخدمة السحابية منذ استرداد مفتاحه. احذفه من العيادة ثم انضم من جديد لاستخدام الخدمة السحابية هنا.',
      cloud_escrow_missing:
        'مفتاح العيادة غير محفوظ مع الحساب بعد. استخدم رمز الاسترداد، أو فعّل الاسترداد عبر الحساب من جهاز يعمل (الإعدادات، الأمان).',
      cloud_escrow_mismatch: 'الخادم يحتفظ بمفتاح مختلف لهذه العيادة.',
      cloud_escrow_not_configured: 'الاسترداد عبر الحساب غير متاح على الخادم بعد. تواصل مع الدعم الفني.',
      cloud_owner_login_required: 'سجّل الدخول بحساب مالك العيادة.',
      cloud_email_not_verified: 'أكّد عنوان البريد الإلكتروني للحساب أولًا (راجع صندوق الوارد).',
      cloud_org_not_yours: 'هذه العيادة تخص حسابًا آخر.',
      cloud_org_ambiguous: 'هذا الحساب يملك أكثر من عيادة.',
      cloud_org_unknown: 'العيادة غير معروفة لدى الخادم.',
      cloud_device_not_registered: 'هذا الجهاز غير مسجّل في العيادة بعد.',
      cloud_unknown_device: 'هذا الجهاز غير مسجّل في الخدمة السحابية، فلا يمكنه الإرسال من هنا. احفظ التقرير في ملف وأرسله بالبريد الإلكتروني.',
      cloud_device_revoked: 'أزال مالك العيادة هذا الجهاز.',
      cloud_device_not_introduced:
        'هذا الجهاز غير معروف للخدمة السحابية بعد: يسجّل المالك الدخول مرة واحدة من قسم الأمان لربطه.',
      cloud_certificate_untrusted: 'شهادة الخادم السحابي غير موثوقة على هذا الجهاز. تواصل مع الدعم الفني.',
      cloud_device_in_other_org: 'هذا الجهاز يخص عيادة أخرى.',
      cloud_stale_timestamp: 'الوقت على هذا الجهاز بعيد جدًا عن الصحيح، فلا يمكن التواصل مع الخادم.',
      cloud_replay: 'تكرّر الطلب. حاول مرة أخرى.',
      cloud_rate_limited: 'طلبات كثيرة. انتظر دقيقة ثم حاول مرة أخرى.',
      cloud_internal: 'حدثت مشكلة في الخادم. حاول مرة أخرى لاحقًا.',
      cloud_too_large: 'هذا أكبر من أن يُرسَل.',
    },
  },
};
