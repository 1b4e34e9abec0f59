import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../../test/fake_bridge';
import { AppError, toAppError } from './app_error';
import { commands, createCommandClient, methodNameOf } from './command_client';
import { COMMANDS } from './command_table';
import { onSessionFailure } from './session_signal';

describe('toAppError', () => {
  const platformError = new TypeError('Failed to fetch');
  const cases: { name: string; value: unknown; code: string; message: string; details?: Record<string, unknown> }[] = [
    {
      name: 'a native error reply',
      value: { code: 'locked', message: 'session locked' },
      code: 'locked',
      message: 'session locked',
    },
    {
      name: 'a reply that tells how far it got',
      value: {
        code: 'unsupported_image',
        message: 'validation failed: unsupported_image',
        imported: 2,
        fileName: 'scan.bmp',
      },
      code: 'unsupported_image',
      message: 'validation failed: unsupported_image',
      details: { imported: 2, fileName: 'scan.bmp' },
    },
    {
      name: 'a reply with a numeric code and a null message',
      value: { code: 42, message: null },
      code: '42',
      message: 'null',
    },
    {
      name: 'the bridge text',
      value: 'Command Patients_Search not found',
      code: 'internal',
      message: 'Command Patients_Search not found',
    },
    { name: 'null', value: null, code: 'internal', message: 'null' },
    { name: 'a code without a message', value: { code: 'locked' }, code: 'internal', message: '[object Object]' },
    { name: 'a platform error', value: platformError, code: 'internal', message: 'Failed to fetch' },
  ];
  for (const { name, value, code, message, details = {} } of cases) {
    it(`turns ${name} into an AppError`, () => {
      const error = toAppError(value);
      expect(error).toBeInstanceOf(AppError);
      expect(error).toBeInstanceOf(Error);
      expect(error.name).toBe('AppError');
      expect([error.code, error.message]).toEqual([code, message]);
      expect(error.details).toEqual(details);
    });
  }

  it('keeps an AppError as it is', () => {
    const error = new AppError('rule', 'x');
    expect(toAppError(error)).toBe(error);
  });
});

describe('command calls', () => {
  let bridge: FakeBridge;
  beforeEach(() => {
    bridge = installFakeBridge();
  });
  afterEach(() => {
    vi.unstubAllGlobals();
  });

  it('tells every session listener, in order and once, before the caller sees the rejection', async () => {
    bridge.answer('patients_get', { error: { code: 'locked', message: 'session locked' } });
    const heard: string[] = [];
    const first = (code: string) => heard.push('first:' + code);
    const removeFirst = onSessionFailure(first);
    const removeFirstAgain = onSessionFailure(first);
    const removeSecond = onSessionFailure((code) => heard.push('second:' + code));
    const failure = await commands.patientsGet('p-1').catch((error: unknown) => {
      heard.push('caller');
      return error;
    });
    expect(failure).toMatchObject({ name: 'AppError', code: 'locked', message: 'session locked' });
    expect(heard).toEqual(['first:locked', 'second:locked', 'caller']);
    removeFirst();
    removeFirstAgain();
    removeSecond();
  });

  it('signals not_authenticated but no other code', async () => {
    const heard: string[] = [];
    const remove = onSessionFailure((code) => heard.push(code));
    bridge.answer('users_list', { error: { code: 'not_authenticated', message: 'no session' } });
    bridge.answer('settings_get', { error: { code: 'owner_only', message: 'owner only' } });
    await expect(commands.usersList()).rejects.toMatchObject({ code: 'not_authenticated' });
    await expect(commands.settingsGet()).rejects.toMatchObject({ code: 'owner_only' });
    expect(heard).toEqual(['not_authenticated']);
    remove();
  });

  it('turns a bridge refusal (plain text) into internal with that text', async () => {
    await expect(commands.patientsGet('x')).rejects.toMatchObject({
      code: 'internal',
      message: 'Command patients_get not found',
    });
  });

  it('resolves with the command result unchanged', async () => {
    bridge.answer('conflicts_counts', { ok: { schedule: 2, numbers: 3 } });
    await expect(commands.conflictsCounts()).resolves.toEqual({ schedule: 2, numbers: 3 });
  });

  it('builds argument objects from positional parameters', async () => {
    const sent: [string, unknown][] = [];
    const client = createCommandClient(async (command, args) => {
      sent.push([command, args]);
      return null;
    });
    await client.patientsSearch('أحمد');
    await client.conflictsCounts();
    await client.login('owner', '1234');
    await client.touch();
    await client.setUiLanguage('en');
    await client.planItemComplete('i', 'v', 'd', null);
    await client.performedUndo('p');
    await client.joinCloud(' a@b.c ', ' pw ', '   ', undefined, 'Reception');
    await client.joinCloud('', '', ' CODE ', ' 123 ', 'B', true);
    expect(sent).toEqual([
      ['patients_search', { query: 'أحمد', limit: null }],
      ['conflicts_counts', {}],
      ['auth_login', { username: 'owner', secret: '1234' }],
      ['session_touch', {}],
      ['set_ui_language', { lang: 'en' }],
      ['plan_item_complete', { itemId: 'i', visitId: 'v', doctorId: 'd', notes: null, acceptDraft: false }],
      ['performed_undo', { id: 'p', choice: null }],
      [
        'join_cloud',
        {
          email: ' a@b.c ',
          password: ' pw ',
          recoveryCode: null,
          totp: null,
          deviceName: 'Reception',
          proceedLarge: false,
        },
      ],
      [
        'join_cloud',
        { email: '', password: '', recoveryCode: ' CODE ', totp: ' 123 ', deviceName: 'B', proceedLarge: true },
      ],
    ]);
  });
});

describe('command table', () => {
  it('has a method for every command but the two of the print page', () => {
    const names = Object.keys(COMMANDS);
    expect(names).toHaveLength(294);
    expect(names).not.toContain('print_job_html');
    expect(names).not.toContain('print_job_ready');
    const methods = names.map(methodNameOf);
    expect(new Set(methods).size).toBe(methods.length);
    for (const method of methods)
      expect(typeof (commands as unknown as Record<string, unknown>)[method]).toBe('function');
  });

  it('names the renamed session and sign-in methods', () => {
    expect(
      [
        'session_touch',
        'auth_lock',
        'auth_unlock',
        'auth_login',
        'auth_logout',
        'auth_login_choices',
        'auth_sign_out_clinic',
        'auth_reset_owner_secret',
        'auth_reset_owner_secret_account',
        'backup_overview',
      ].map(methodNameOf),
    ).toEqual([
      'touch',
      'lock',
      'unlock',
      'login',
      'logout',
      'loginChoices',
      'signOutClinic',
      'resetOwnerSecret',
      'resetOwnerSecretAccount',
      'backupOverview',
    ]);
  });
});
