// The types of expected_texts.mjs.

export interface FirstRunTexts {
  readonly title: string;
  readonly next: string;
  readonly create: string;
  readonly nameAr: string;
  readonly device: string;
  readonly fileStart: string;
  readonly username: string;
  readonly displayNameAr: string;
  readonly displayNameEn: string;
  readonly secret: string;
  readonly repeat: string;
  readonly pin: string;
  readonly password: string;
  readonly nameError: string;
  readonly fileError: string;
  readonly ack: string;
  readonly confirm: string;
  readonly mismatch: string;
  readonly welcome: string;
  readonly checklist: string;
  readonly progress: string;
  readonly onlyWay: RegExp;
  readonly skipLink: string;
  readonly signOut: string;
  readonly signInTitle: string;
  readonly signIn: string;
  readonly toothNumbering: string;
  readonly sheetTitle: string;
}

export declare const FIRST_RUN_TEXTS: Readonly<Record<'ar' | 'en', FirstRunTexts>>;

export interface SignInTexts {
  readonly title: string;
  readonly username: string;
  readonly secret: string;
  readonly signIn: string;
  readonly wrong: string;
  readonly wait: string;
  readonly lockWrong: string;
  readonly more: string;
  readonly locked: string;
  readonly unlock: string;
  readonly switchUser: string;
  readonly welcome: string;
  readonly lock: string;
  readonly resetLink: string;
  readonly resetTitle: string;
  readonly resetCode: string;
  readonly resetSecret: string;
  readonly resetRepeat: string;
  readonly resetSubmit: string;
  readonly useAccount: string;
  readonly accountEmail: string;
  readonly accountPassword: string;
  readonly badLogin: string;
  readonly leaveLink: string;
  readonly leaveTitle: string;
  readonly cancel: string;
  readonly vaultTitle: string;
  readonly vaultCode: string;
  readonly vaultOpen: string;
}

export declare const SIGN_IN_TEXTS: Readonly<Record<'ar' | 'en', SignInTexts>>;
