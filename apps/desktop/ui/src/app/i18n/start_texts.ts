// The texts of the screens a start shows before anyone signs in (sign-in,
// lock, the failure pages) and of the frame around them. They come with the
// page's first script; every other text comes with the screens past sign-in
// (see dictionaries.ts).
import { appTexts } from '../../lib/i18n/groups/app';
import { sharedErrorTexts } from '../../lib/i18n/groups/errors';
import { fatalTexts } from '../../lib/i18n/groups/fatal';
import { gateTexts } from '../../lib/i18n/groups/gates';
import { authTexts } from '../../features/auth/texts';
import type { DictionaryPart } from '../../lib/i18n/types';

export const startParts: DictionaryPart[] = [appTexts, gateTexts, fatalTexts, sharedErrorTexts, authTexts];
