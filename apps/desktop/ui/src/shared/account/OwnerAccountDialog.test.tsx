import { act, fireEvent, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { commands } from '../../lib/client/command_client';
import { installFakeBridge, type FakeBridge } from '../../test/fake_bridge';
import { renderScreen } from '../../test/render_screen';
import { OwnerAccountDialog } from './OwnerAccountDialog';
import type { AccountCredentials } from './useAccountForm';

// A caller that runs one account command (escrow_log stands for any) and
// records what the dialog handed it and what came back.
function Caller({ canRun = true, done }: { canRun?: boolean; done: (value: unknown) => void }) {
  const [open, setOpen] = useState(true);
  return (
    <>
      <button type="button" onClick={() => setOpen(true)}>
        open
      </button>
      <output data-testid="open">{String(open)}</output>
      <OwnerAccountDialog
        open={open}
        title="Release log"
        confirmLabel="Show the log"
        canRun={canRun}
        onRun={(credentials: AccountCredentials) =>
          commands.escrowLog(credentials.email, credentials.password, credentials.code)
        }
        onDone={done}
        onClose={() => setOpen(false)}
      >
        <p>caller content</p>
      </OwnerAccountDialog>
    </>
  );
}

describe('owner account dialog', () => {
  let bridge: FakeBridge;
  beforeEach(() => {
    bridge = installFakeBridge();
  });
  afterEach(() => vi.unstubAllGlobals());

  const confirm = () => screen.getByRole('button', { name: 'Show the log' }) as HTMLButtonElement;
  const field = (label: string) => screen.queryByLabelText(label) as HTMLInputElement | null;
  async function type(label: string, value: string) {
    await act(async () => fireEvent.change(screen.getByLabelText(label), { target: { value } }));
  }
  const sent = () => bridge.calls.filter((call) => call.command === 'escrow_log').map((call) => call.args);

  it('shows its introduction, the caller content and the two fields, and is ready only with an at sign and a password', async () => {
    renderScreen(<Caller done={() => undefined} />, { language: 'en' });
    expect(screen.getByRole('dialog', { name: 'Release log' })).toBeTruthy();
    expect(
      screen.getByText(/^Sign in with the e-mail and password of the clinic owner's Quillora account/),
    ).toBeTruthy();
    expect(screen.getByText('caller content')).toBeTruthy();
    expect(field('Account e-mail')?.type).toBe('email');
    expect(field('Account password')?.type).toBe('password');
    expect(field('Authenticator code')).toBeNull();
    const cases: [string, string, boolean][] = [
      ['', '', false],
      ['owner.example', 'secret', false],
      ['owner@example', '', false],
      ['@', ' ', true],
      ['owner@example.com', 'secret', true],
    ];
    for (const [email, password, ready] of cases) {
      await type('Account e-mail', email);
      await type('Account password', password);
      expect(confirm().disabled, `${email}/${password}`).toBe(!ready);
    }
  });

  it('holds the action back while the caller forbids it', async () => {
    renderScreen(<Caller canRun={false} done={() => undefined} />, { language: 'en' });
    await type('Account e-mail', 'owner@example.com');
    await type('Account password', 'secret');
    expect(confirm().disabled).toBe(true);
  });

  it('shows the code field for good once the account asks for it, and sends a blank code as null', async () => {
    const replies = [
      { error: { code: 'cloud_mfa_required', message: 'cloud_mfa_required' } },
      { error: { code: 'cloud_offline', message: 'cloud_offline' } },
      { error: { code: 'cloud_bad_totp', message: 'cloud_bad_totp' } },
      { ok: { entries: [] } },
    ];
    bridge.answer('escrow_log', () => replies.shift()!);
    const done = vi.fn();
    renderScreen(<Caller done={done} />, { language: 'en' });
    await type('Account e-mail', '  owner@example.com ');
    await type('Account password', ' pass word ');
    await act(async () => fireEvent.click(confirm()));
    expect(screen.getByRole('alert').textContent).toBe('Enter the 6-digit code from your authenticator app.');
    expect(field('Authenticator code')?.maxLength).toBe(8);
    // The field that appeared takes the focus; the refusal sits right above the buttons, which stay in view.
    expect(document.activeElement).toBe(field('Authenticator code'));
    expect(screen.getByRole('alert').closest('[data-dialog-footer]')).toBe(confirm().closest('[data-dialog-footer]'));
    expect(confirm().closest('[data-dialog-footer]')).not.toBeNull();
    expect(field('Authenticator code')?.autocomplete).toBe('off');
    expect(screen.getByText('The 6 digits shown in your authenticator app')).toBeTruthy();

    await type('Authenticator code', '   ');
    await act(async () => fireEvent.click(confirm()));
    expect(screen.getByRole('alert').textContent).toBe(
      'Could not reach the server. Check the internet connection and try again.',
    );
    expect(field('Authenticator code')).not.toBeNull();

    // An Arabic keyboard's digits, then a Persian one's, read as Western.
    await type('Authenticator code', ' ١٢٣٤٥٦ ');
    expect(field('Authenticator code')?.value).toBe(' 123456 ');
    await act(async () => fireEvent.click(confirm()));
    expect(screen.getByRole('alert').textContent).toBe('That code is not right. Use the code that is showing now.');
    await type('Authenticator code', '۶۰۷۵۲۰');
    await act(async () => fireEvent.click(confirm()));

    // The e-mail trimmed, the password untouched, the code trimmed or null.
    expect(sent()).toEqual([
      { email: 'owner@example.com', password: ' pass word ', totp: null },
      { email: 'owner@example.com', password: ' pass word ', totp: null },
      { email: 'owner@example.com', password: ' pass word ', totp: '123456' },
      { email: 'owner@example.com', password: ' pass word ', totp: '607520' },
    ]);
    expect(done).toHaveBeenCalledWith({ entries: [] });
    expect(screen.getByTestId('open').textContent).toBe('false');

    // Success reset the form: it opens empty, without the code field.
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'open' })));
    expect(field('Account e-mail')?.value).toBe('');
    expect(field('Account password')?.value).toBe('');
    expect(field('Authenticator code')).toBeNull();
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('forgets everything on Cancel', async () => {
    bridge.answer('escrow_log', { error: { code: 'cloud_bad_totp', message: 'cloud_bad_totp' } });
    renderScreen(<Caller done={() => undefined} />, { language: 'en' });
    await type('Account e-mail', 'owner@example.com');
    await type('Account password', 'secret');
    await act(async () => fireEvent.click(confirm()));
    expect(field('Authenticator code')).not.toBeNull();
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Cancel' })));
    expect(screen.getByTestId('open').textContent).toBe('false');
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'open' })));
    expect(field('Account e-mail')?.value).toBe('');
    expect(field('Authenticator code')).toBeNull();
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('shows an unknown cloud code with the generic text and the message', async () => {
    bridge.answer('escrow_log', { error: { code: 'cloud_something_new', message: 'cloud_something_new' } });
    renderScreen(<Caller done={() => undefined} />, { language: 'en' });
    await type('Account e-mail', 'owner@example.com');
    await type('Account password', 'secret');
    await act(async () => fireEvent.click(confirm()));
    expect(screen.getByRole('alert').textContent).toBe(
      'Something went wrong and the action did not finish. Your data is safe. Try again. cloud_something_new',
    );
  });
});
