import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../../test/fake_bridge';
import { renderScreen, testBootstrap, testSession } from '../../test/render_screen';
import { OwnSecretDialog } from './ChangeSecretDialog';
import type { User } from './user_row';
import { UsersScreen } from './UsersScreen';

const user = (id: string, change: Partial<User> = {}): User => ({
  id,
  username: id,
  displayNameAr: null,
  displayNameEn: `User ${id}`,
  secretKind: 'pin',
  isOwner: false,
  active: true,
  preferredLanguage: null,
  ...change,
});

describe('users screen', () => {
  let bridge: FakeBridge;
  beforeEach(() => {
    bridge = installFakeBridge();
    bridge.answer('users_list', {
      ok: [
        user('u-1', { username: 'owner', isOwner: true, displayNameEn: 'Clinic Owner' }),
        user('u-2', { username: 'desk.one' }),
      ],
    });
  });
  afterEach(() => vi.unstubAllGlobals());

  const show = (me: Partial<User> = {}) =>
    renderScreen(<UsersScreen />, {
      language: 'en',
      bootstrap: testBootstrap({ digits: 'latn' }),
      session: testSession(me),
    });
  const row = async (id: string) => {
    await screen.findByText('desk.one');
    return document.querySelector(`tr[data-row="${id}"]`) as HTMLElement;
  };
  const buttons = (element: HTMLElement) =>
    within(element)
      .getAllByRole('button')
      .map((button) => button.getAttribute('aria-label'));
  const dialogField = (label: string, value: string) =>
    fireEvent.change(within(screen.getByRole('dialog')).getByLabelText(label), { target: { value } });

  it('gives one’s own row "you" and Edit only, and another row reset and delete for the owner', async () => {
    show();
    const own = await row('u-1');
    expect(within(own).getByText('you')).toBeTruthy();
    expect(within(own).getByText('Owner')).toBeTruthy();
    expect(buttons(own)).toEqual(['Edit — Clinic Owner']);
    expect(buttons(await row('u-2'))).toEqual([
      'Edit — User u-2',
      'Reset PIN / password — User u-2',
      'Delete — User u-2',
    ]);
  });

  it('shows a non-owner no reset, but adding and deleting, and no Delete on the only active owner', async () => {
    const { unmount } = show({ id: 'u-2', username: 'desk.one', isOwner: false });
    expect(buttons(await row('u-1'))).toEqual(['Edit — Clinic Owner']);
    expect(screen.getByRole('button', { name: 'Add user' })).toBeTruthy();
    unmount();
    // With a second active owner either one may go.
    bridge.answer('users_list', {
      ok: [
        user('u-1', { username: 'owner', isOwner: true, displayNameEn: 'Clinic Owner' }),
        user('u-2', { username: 'desk.one' }),
        user('u-3', { isOwner: true }),
      ],
    });
    show({ id: 'u-2', username: 'desk.one', isOwner: false });
    expect(buttons(await row('u-1'))).toEqual(['Edit — Clinic Owner', 'Delete — Clinic Owner']);
  });

  it('sends a new user name trimmed and lower-cased, and keeps the dialog on a taken name', async () => {
    bridge.answer('users_create', { error: { code: 'username_taken', message: '' } });
    show();
    await row('u-1');
    fireEvent.click(screen.getByRole('button', { name: 'Add user' }));
    dialogField('Username', ' Desk.Two ');
    dialogField('PIN or password', '1357');
    dialogField('Repeat it', '1358');
    fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Add' }));
    await screen.findByText('The two entries do not match');
    expect(bridge.count('users_create')).toBe(0);
    dialogField('Repeat it', '1357');
    fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Add' }));
    await screen.findByText('This username is already used.');
    expect(bridge.calls.find((call) => call.command === 'users_create')?.args.input).toEqual({
      username: 'desk.two',
      displayNameAr: null,
      displayNameEn: null,
      secretKind: 'pin',
      secret: '1357',
      preferredLanguage: null,
    });
    expect((within(screen.getByRole('dialog')).getByLabelText('Username') as HTMLInputElement).value).toBe(
      ' Desk.Two ',
    );
  });

  it('resets another user’s secret without a current one', async () => {
    bridge.answer('users_set_secret', { ok: null });
    show();
    fireEvent.click(within(await row('u-2')).getByRole('button', { name: 'Reset PIN / password — User u-2' }));
    const dialog = screen.getByRole('dialog', { name: 'Reset sign-in for User u-2' });
    expect(within(dialog).queryByLabelText('Current PIN or password')).toBeNull();
    dialogField('New PIN or password', '9753');
    dialogField('Repeat it', '9753');
    fireEvent.click(within(dialog).getByRole('button', { name: 'Save' }));
    await screen.findByText('Your PIN / password was changed');
    expect(bridge.calls.find((call) => call.command === 'users_set_secret')?.args).toEqual({
      id: 'u-2',
      kind: 'pin',
      secret: '9753',
      currentSecret: null,
    });
  });

  it('shows a refused edit inside the dialog and sends the device default as null', async () => {
    bridge.answer('users_update', { error: { code: 'cannot_deactivate_self', message: '' } });
    show();
    fireEvent.click(within(await row('u-1')).getByRole('button', { name: 'Edit — Clinic Owner' }));
    fireEvent.click(within(screen.getByRole('dialog')).getByLabelText('Active'));
    fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Save' }));
    await within(screen.getByRole('dialog')).findByText('You cannot deactivate your own user.');
    expect(bridge.calls.find((call) => call.command === 'users_update')?.args).toEqual({
      id: 'u-1',
      input: { displayNameAr: null, displayNameEn: 'Clinic Owner', preferredLanguage: null, active: false },
    });
  });
});

describe('own secret dialog', () => {
  afterEach(() => vi.unstubAllGlobals());

  it('sends an empty current secret and shows the refusal; switching kind empties both fields', async () => {
    const bridge = installFakeBridge();
    bridge.answer('users_set_secret', { error: { code: 'wrong_current_secret', message: '' } });
    renderScreen(<OwnSecretDialog onClose={() => {}} />, { language: 'en', session: testSession() });
    const dialog = await screen.findByRole('dialog', { name: 'Change my PIN / password' });
    const field = (label: string) => within(dialog).getByLabelText(label) as HTMLInputElement;
    fireEvent.change(field('New PIN or password'), { target: { value: '1111' } });
    fireEvent.change(field('Repeat it'), { target: { value: '1111' } });
    fireEvent.click(within(dialog).getByRole('radio', { name: 'Password' }));
    await waitFor(() => expect([field('New PIN or password').value, field('Repeat it').value]).toEqual(['', '']));
    fireEvent.click(within(dialog).getByRole('radio', { name: 'PIN' }));
    fireEvent.change(field('New PIN or password'), { target: { value: '2222' } });
    fireEvent.change(field('Repeat it'), { target: { value: '2222' } });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Save' }));
    await within(dialog).findByText('Your current PIN/password is wrong.');
    expect(bridge.calls.find((call) => call.command === 'users_set_secret')?.args).toEqual({
      id: 'u-1',
      kind: 'pin',
      secret: '2222',
      currentSecret: '',
    });
  });
});
