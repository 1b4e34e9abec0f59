// Draws, at build time, the first screens the program can send already drawn
// in its entry page: the sign-in form and the setup wizard's first step, in
// each language, rendered from the interface's own tree so that the page the
// program sends looks as the interface will once its script takes over.
// The sign-in depends on the store: its clinic name and its user list are
// left as marks the program fills in (see FIRST_SCREEN_MARKS). A drawn form
// is sent with `method="dialog"`, so that one sent before the script has
// taken it over stays on the page (first_input.js keeps it for the script).
import { renderToString } from 'react-dom/server';
import { BOOTSTRAP_KEY, type BootstrapAnswer } from '../../lib/session/bootstrap';
import { createQueryClient } from '../../lib/cache/query_client';
import { initTranslations, loadAllTexts } from '../../lib/i18n/translations';
import { LOGIN_CHOICES_KEY, type LoginChoice } from '../../features/auth/login_choices';
import { preloadStartScreen } from '../gates/StartupGate';
import type { Language } from '../../lib/i18n/types';
import { AppTree } from './AppTree';
import { TEXT_SOURCES } from '../i18n/text_sources';
import { FIRST_SCREEN_MARKS as MARKS } from './marks';

export interface DrawnScreens {
  // screen -> language -> the markup inside the page's root element
  'sign-in': Record<Language, string>;
  setup: Record<Language, string>;
}

const LANGUAGES: Language[] = ['ar', 'en'];

function answerFor(setupState: BootstrapAnswer['setupState'], language: Language): BootstrapAnswer {
  return {
    startup: { kind: 'ready' },
    joinPending: false,
    setupState,
    session: null,
    orgId: setupState === 'complete' ? 'drawn' : null,
    language,
    orgNameAr: setupState === 'complete' ? MARKS.clinic : null,
    orgNameEn: setupState === 'complete' ? MARKS.clinic : null,
    digits: 'latn',
  };
}

async function draw(answer: BootstrapAnswer, choices: LoginChoice[], language: Language): Promise<string> {
  const i18n = initTranslations(language, TEXT_SOURCES);
  const client = createQueryClient();
  client.setQueryData(BOOTSTRAP_KEY, answer);
  client.setQueryData(LOGIN_CHOICES_KEY, choices);
  await preloadStartScreen(answer);
  if (answer.setupState === 'needsSetup') await loadAllTexts();
  try {
    return renderToString(<AppTree i18n={i18n} client={client} />);
  } finally {
    // Its queries' collection timers would hold the build for minutes.
    client.clear();
  }
}

// The sign-in's one user, drawn as its option (chosen, as the first is),
// becomes the mark of the list.
const MARK_CHOICE: LoginChoice = { username: MARKS.username, displayNameAr: MARKS.name, displayNameEn: MARKS.name };
const MARK_OPTION = new RegExp(
  `<option value="${MARKS.username}"[^>]*>${MARKS.name} \\(${MARKS.username}\\)</option>`,
  'g',
);

function inert(markup: string): string {
  return markup.replaceAll('<form ', '<form method="dialog" ');
}

export async function drawFirstScreens(): Promise<DrawnScreens> {
  const screens: DrawnScreens = { 'sign-in': { ar: '', en: '' }, setup: { ar: '', en: '' } };
  for (const language of LANGUAGES) {
    const signIn = await draw(answerFor('complete', language), [MARK_CHOICE], language);
    if (!signIn.includes('data-gate="sign-in"') || signIn.match(MARK_OPTION)?.length !== 1)
      throw new Error(`the sign-in drawn in ${language} does not hold its user list as one option`);
    screens['sign-in'][language] = inert(signIn.replace(MARK_OPTION, MARKS.choices));
    const setup = await draw(answerFor('needsSetup', language), [], language);
    if (!setup.includes('data-gate="setup"') || !setup.includes('<form'))
      throw new Error(`the setup wizard drawn in ${language} shows no form`);
    screens.setup[language] = inert(setup);
  }
  return screens;
}
