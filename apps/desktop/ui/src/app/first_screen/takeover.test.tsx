// A screen the program sent drawn (the build's own markup, filled in as the
// program fills it) is taken over by the interface without losing what the
// user did on it before the script ran.
import { act, screen, waitFor } from '@testing-library/react';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { createQueryClient } from '../../lib/cache/query_client';
import { initTranslations } from '../../lib/i18n/translations';
import type { Language } from '../../lib/i18n/types';
import { BOOTSTRAP_KEY, type BootstrapAnswer } from '../../lib/session/bootstrap';
import { LOGIN_CHOICES_KEY, type LoginChoice } from '../../features/auth/login_choices';
import { installFakeBridge, type FakeBridge } from '../../test/fake_bridge';
import { testBootstrap } from '../../test/render_screen';
import { preloadStartScreen } from '../gates/StartupGate';
import { AppTree } from './AppTree';
import { drawFirstScreens, type DrawnScreens } from './draw_first_screens';
import { FIRST_SCREEN_MARKS } from './marks';
import { drawnScreen, renderOver } from './takeover';

// Read as the program reads it: the text it puts in the page.
const RECORDER = readFileSync(join(process.cwd(), 'public/first_input.js'), 'utf8');
const CHOICES: LoginChoice[] = [
  { username: 'owner', displayNameAr: 'مالك العيادة', displayNameEn: 'Clinic Owner' },
  { username: 'reception', displayNameAr: null, displayNameEn: null },
];

// The drawn sign-in with the store's data in its marks, as the program writes it.
function filledSignIn(markup: string, clinic: string, choices: LoginChoice[]): string {
  const options = choices
    .map(
      ({ username, displayNameEn }) =>
        `<option value="${username}">${displayNameEn ? `${displayNameEn} (${username})` : username}</option>`,
    )
    .join('');
  return markup.replaceAll(FIRST_SCREEN_MARKS.clinic, clinic).replace(FIRST_SCREEN_MARKS.choices, options);
}

let drawnScreens: DrawnScreens;
let bridge: FakeBridge;
let root: Root | null = null;

// Puts the drawn screen in the page with the recorder running, as the page arrives.
function arrive(gate: string, markup: string): HTMLElement {
  const container = document.createElement('div');
  container.id = 'root';
  container.setAttribute('data-drawn', gate);
  container.innerHTML = markup;
  document.body.append(container);
  window.eval(RECORDER);
  return container;
}

// What the entry script does once its answers are in; `meanwhile` is what
// the user does on the drawn screen while the interface renders.
async function takeOver(container: HTMLElement, answer: BootstrapAnswer, language: Language, meanwhile = () => {}) {
  const client = createQueryClient();
  client.setQueryData(BOOTSTRAP_KEY, answer);
  client.setQueryData(LOGIN_CHOICES_KEY, CHOICES);
  const i18n = initTranslations(language);
  await preloadStartScreen(answer);
  const drawn = drawnScreen(container);
  expect(drawn?.gate).toBe(container.getAttribute('data-drawn'));
  root = createRoot(container);
  await act(async () => {
    renderOver(root!, <AppTree i18n={i18n} client={client} />, drawn);
    meanwhile();
  });
}

describe('a screen drawn by the program', () => {
  beforeEach(async () => {
    drawnScreens ??= await drawFirstScreens();
    bridge = installFakeBridge();
    bridge.answer('auth_login_choices', { ok: CHOICES });
    bridge.answer('auth_login', { error: { code: 'bad_credentials', message: 'bad' } });
  });
  afterEach(() => {
    act(() => root?.unmount());
    root = null;
    document.body.innerHTML = '';
    delete window.quilloraDrawnInput;
    vi.unstubAllGlobals();
  });

  it('keeps the user chosen, the secret typed and the focus of the drawn sign-in', async () => {
    const container = arrive('sign-in', filledSignIn(drawnScreens['sign-in'].en, 'Al Noor Clinic', CHOICES));
    const drawnUser = container.querySelector('select')!;
    expect([...drawnUser.options].map((option) => option.text)).toEqual(['Clinic Owner (owner)', 'reception']);
    drawnUser.value = 'reception';
    container.querySelector<HTMLInputElement>('input[type="password"]')!.value = '12';
    drawnUser.focus();

    await takeOver(container, testBootstrap({ language: 'en' }), 'en');
    const user = screen.getByLabelText('Username') as HTMLSelectElement;
    const secret = screen.getByLabelText('PIN or password') as HTMLInputElement;
    expect(user).not.toBe(drawnUser);
    expect(container.hasAttribute('data-drawn')).toBe(false);
    expect(screen.getByText('Sign in to Al Noor Clinic')).toBeTruthy();
    await waitFor(() => expect(user.value).toBe('reception'));
    expect(secret.value).toBe('12');
    expect(document.activeElement).toBe(user);
    expect(bridge.count('auth_login')).toBe(0);
  });

  it('keeps what is typed and focused on the drawn sign-in while the interface renders in its place', async () => {
    const container = arrive('sign-in', filledSignIn(drawnScreens['sign-in'].en, 'Al Noor Clinic', CHOICES));
    const drawnSecret = container.querySelector<HTMLInputElement>('input[type="password"]')!;
    await takeOver(container, testBootstrap({ language: 'en' }), 'en', () => {
      expect(container.querySelector('input[type="password"]')).toBe(drawnSecret);
      drawnSecret.focus();
      drawnSecret.value = '4321';
      drawnSecret.setSelectionRange(1, 3);
    });
    const secret = screen.getByLabelText('PIN or password') as HTMLInputElement;
    expect(secret).not.toBe(drawnSecret);
    await waitFor(() => expect(secret.value).toBe('4321'));
    expect(document.activeElement).toBe(secret);
    expect([secret.selectionStart, secret.selectionEnd]).toEqual([1, 3]);
  });

  it('signs in with what was typed when the form was sent before the script took it over', async () => {
    const container = arrive('sign-in', filledSignIn(drawnScreens['sign-in'].ar, 'عيادة النور', CHOICES));
    const form = container.querySelector('form')!;
    expect(form.getAttribute('method')).toBe('dialog');
    // The user shown first is kept as it is.
    container.querySelector<HTMLInputElement>('input[type="password"]')!.value = '1234';
    const sent = new Promise<SubmitEvent>((resolve) =>
      form.addEventListener('submit', (e) => resolve(e as SubmitEvent)),
    );
    container.querySelector<HTMLButtonElement>('button[type="submit"]')!.click();
    expect((await sent).defaultPrevented).toBe(true);

    await takeOver(container, testBootstrap(), 'ar');
    await waitFor(() => expect(bridge.count('auth_login')).toBe(1));
    expect(bridge.calls.find((call) => call.command === 'auth_login')?.args).toMatchObject({
      username: 'owner',
      secret: '1234',
    });
  });

  it('presses again a button pressed before the script took the screen over', async () => {
    const container = arrive('sign-in', filledSignIn(drawnScreens['sign-in'].en, 'Al Noor Clinic', CHOICES));
    const more = [...container.querySelectorAll('button')].find((button) => button.textContent === 'More options')!;
    more.click();
    expect(more.getAttribute('aria-expanded')).toBe('false');

    await takeOver(container, testBootstrap({ language: 'en' }), 'en');
    expect(screen.getByRole('button', { name: 'More options' }).getAttribute('aria-expanded')).toBe('true');
    expect(screen.getByRole('button', { name: 'Remove this computer from the clinic' })).toBeTruthy();
  });

  it('keeps the language picked on the drawn wizard', async () => {
    const container = arrive('setup', drawnScreens.setup.en);
    container.querySelector<HTMLButtonElement>('button[role="radio"][lang="ar"]')!.click();

    await takeOver(container, testBootstrap({ setupState: 'needsSetup', orgId: null, language: 'en' }), 'en');
    await waitFor(() =>
      expect(container.querySelector('button[role="radio"][lang="ar"]')?.getAttribute('aria-checked')).toBe('true'),
    );
    expect(container.querySelector('section[data-gate="setup"] form')).toBeTruthy();
  });

  it("moves the wizard's language with the arrow key pressed on it before the script took it over", async () => {
    const container = arrive('setup', drawnScreens.setup.ar);
    const arabic = container.querySelector<HTMLButtonElement>('button[role="radio"][lang="ar"]')!;
    arabic.focus();
    arabic.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowLeft', bubbles: true }));
    arabic.dispatchEvent(new KeyboardEvent('keydown', { key: 'Tab', bubbles: true }));

    await takeOver(container, testBootstrap({ setupState: 'needsSetup', orgId: null }), 'ar');
    await waitFor(() =>
      expect(container.querySelector('button[role="radio"][lang="en"]')?.getAttribute('aria-checked')).toBe('true'),
    );
    expect(document.activeElement).toBe(container.querySelector('button[role="radio"][lang="en"]'));
  });

  it('gives nothing to a screen other than the one drawn', async () => {
    // The wizard's fourth button (Arabic) stands where the sign-in's "More options" does.
    const container = arrive('setup', drawnScreens.setup.en);
    container.querySelector<HTMLButtonElement>('button[role="radio"][lang="ar"]')!.click();

    await takeOver(container, testBootstrap({ language: 'en' }), 'en');
    expect(screen.getByRole('button', { name: 'More options' }).getAttribute('aria-expanded')).toBe('false');
    expect(document.activeElement).toBe(screen.getByLabelText('PIN or password'));
  });
});

describe('a screen drawn by the program, shown once the faces its page fetches ahead are in', () => {
  beforeAll(async () => {
    drawnScreens ??= await drawFirstScreens();
  });
  afterEach(() => {
    vi.useRealTimers();
    document.head.querySelectorAll('link').forEach((link) => link.remove());
    document.body.innerHTML = '';
    delete window.quilloraDrawnInput;
  });

  // The head's font preloads, none of them fetched yet.
  function preloadFaces(count: number): HTMLLinkElement[] {
    return Array.from({ length: count }, (_, i) => {
      const link = document.createElement('link');
      link.rel = 'preload';
      link.setAttribute('as', 'font');
      link.href = `/assets/face-${i}.woff2`;
      document.head.append(link);
      return link;
    });
  }
  const shown = (container: HTMLElement) => container.hasAttribute('data-shown');
  const secretOf = (container: HTMLElement) => container.querySelector('input[type="password"]');

  it('is shown with its field focused once each face has loaded or failed', async () => {
    const [first, second] = preloadFaces(2);
    const container = arrive('sign-in', filledSignIn(drawnScreens['sign-in'].ar, 'عيادة النور', CHOICES));
    await Promise.resolve();
    expect(shown(container)).toBe(false);
    first.dispatchEvent(new Event('load'));
    await Promise.resolve();
    expect(shown(container)).toBe(false);
    second.dispatchEvent(new Event('error'));
    await waitFor(() => expect(shown(container)).toBe(true));
    expect(document.activeElement).toBe(secretOf(container));
  });

  it('is shown at once when no face is still on its way', async () => {
    const container = arrive('sign-in', filledSignIn(drawnScreens['sign-in'].en, 'Al Noor Clinic', CHOICES));
    await waitFor(() => expect(shown(container)).toBe(true));
    expect(document.activeElement).toBe(secretOf(container));
  });

  it('is shown after a second when a face never arrives', () => {
    vi.useFakeTimers();
    preloadFaces(1);
    const container = arrive('setup', drawnScreens.setup.en);
    vi.advanceTimersByTime(999);
    expect(shown(container)).toBe(false);
    vi.advanceTimersByTime(1);
    expect(shown(container)).toBe(true);
  });
});
