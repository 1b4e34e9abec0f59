// The texts of the screens a start shows before anyone signs in (sign-in,
// lock, the failure pages) and of the frame around them. They come with the
// page's first script; every other text comes with the screens past sign-in
// (see dictionaries.ts).
import { appTexts } from './groups/app';
import { sharedErrorTexts } from './groups/errors';
import { fatalTexts } from './groups/fatal';
import { gateTexts } from './groups/gates';
import { authTexts } from '../../features/auth/texts';
import type { DictionaryPart } from './types';

export const startParts: DictionaryPart[] = [appTexts, gateTexts, fatalTexts, sharedErrorTexts, authTexts];
