// The users (route /users): everyone who signs in on the clinic's devices,
// added, edited and moved to the trash here; the owner also resets another
// user's PIN or password.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { KeyRound, Pencil, Plus, Trash2 } from 'lucide-react';
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { commands } from '../../lib/client/command_client';
import { useErrorText, useLanguage } from '../../lib/i18n/hooks';
import { useSignedInUser } from '../../lib/session/SessionProvider';
import { useToast } from '../../lib/toast/ToastProvider';
import { Badge } from '../../shared/ui/Badge';
import { Button } from '../../shared/ui/Button';
import { IconButton } from '../../shared/ui/IconButton';
import { ConfirmDialog } from '../../shared/ui/ConfirmDialog';
import { DataTable, type Column } from '../../shared/ui/DataTable';
import { Ltr } from '../../shared/ui/Ltr';
import { PageHeader } from '../../shared/ui/PageHeader';
import { Spinner } from '../../shared/ui/Spinner';
import { ChangeSecretDialog } from './ChangeSecretDialog';
import { EditUserDialog } from './EditUserDialog';
import { NewUserDialog } from './NewUserDialog';
import { USERS_KEY, userDisplayName, type User } from './user_row';
import { usersQuery } from './queries';

export function UsersScreen() {
  const { t } = useTranslation();
  const language = useLanguage();
  const me = useSignedInUser();
  const errorText = useErrorText();
  const notify = useToast();
  const queries = useQueryClient();
  const list = useQuery(usersQuery());
  const [adding, setAdding] = useState(false);
  const [editing, setEditing] = useState<User | null>(null);
  const [resetting, setResetting] = useState<User | null>(null);
  const [deleting, setDeleting] = useState<User | null>(null);

  const remove = async (user: User) => {
    setDeleting(null);
    try {
      await commands.usersDelete(user.id);
      await queries.invalidateQueries({ queryKey: USERS_KEY });
      notify(t('common.movedToTrash'), 'success');
    } catch (failure) {
      notify(errorText(failure), 'error');
    }
  };

  // The clinic's only active owner cannot be deleted (the native side refuses
  // it), so that row offers no Delete.
  const activeOwners = (list.data ?? []).filter((user) => user.isOwner && user.active).length;
  const lastOwner = (user: User) => user.isOwner && user.active && activeOwners === 1;

  const columns: Column<User>[] = [
    {
      id: 'name',
      header: t('users.displayName'),
      cell: (user) => (
        <span className="flex flex-wrap items-center gap-2">
          <span className="font-medium">{userDisplayName(user, language)}</span>
          {user.isOwner && <Badge tone="primary">{t('users.owner')}</Badge>}
          {user.id === me.id && <Badge>{t('users.you')}</Badge>}
        </span>
      ),
    },
    { id: 'username', header: t('users.username'), cell: (user) => <Ltr>{user.username}</Ltr> },
    { id: 'kind', header: t('users.kind'), cell: (user) => t(user.secretKind === 'pin' ? 'setup.pin' : 'setup.password') },
    {
      id: 'status',
      header: t('users.status'),
      cell: (user) => (user.active ? t('common.active') : <span className="text-slate-500">{t('common.inactive')}</span>),
    },
    {
      id: 'actions',
      header: t('common.actions'),
      end: true,
      cell: (user) => (
        <span className="inline-flex gap-1 whitespace-nowrap">
          <IconButton label={t('common.edit')} row={userDisplayName(user, language)} onClick={() => setEditing(user)}>
            <Pencil className="size-4" aria-hidden="true" />
          </IconButton>
          {me.isOwner && user.id !== me.id && (
            <IconButton label={t('users.resetSecret')} row={userDisplayName(user, language)} onClick={() => setResetting(user)}>
              <KeyRound className="size-4" aria-hidden="true" />
            </IconButton>
          )}
          {user.id !== me.id && !lastOwner(user) && (
            <IconButton label={t('common.delete')} row={userDisplayName(user, language)} onClick={() => setDeleting(user)}>
              <Trash2 className="size-4" aria-hidden="true" />
            </IconButton>
          )}
        </span>
      ),
    },
  ];

  return (
    <div data-screen="users" className="mx-auto flex max-w-5xl flex-col gap-5">
      <PageHeader
        title={t('users.title')}
        description={t('users.intro')}
        actions={
          <Button icon={<Plus className="size-4" aria-hidden="true" />} onClick={() => setAdding(true)}>
            {t('users.add')}
          </Button>
        }
      />
      <div className="rounded-xl border border-slate-200 bg-white p-2">
        {list.isPending ? (
          <div className="flex justify-center p-8">
            <Spinner className="size-6" />
          </div>
        ) : (
          <DataTable label={t('users.title')} columns={columns} rows={list.data ?? []} rowKey={(user) => user.id} />
        )}
      </div>
      <NewUserDialog open={adding} onClose={() => setAdding(false)} />
      {editing && <EditUserDialog user={editing} onClose={() => setEditing(null)} />}
      {resetting && (
        <ChangeSecretDialog
          open
          onClose={() => setResetting(null)}
          userId={resetting.id}
          self={false}
          title={t('users.resetTitle', { name: userDisplayName(resetting, language) })}
          initialKind={resetting.secretKind}
        />
      )}
      <ConfirmDialog
        open={deleting !== null}
        title={t('common.confirm')}
        message={deleting ? t('users.deleteConfirm', { name: userDisplayName(deleting, language) }) : ''}
        confirmLabel={t('common.delete')}
        danger
        onConfirm={() => deleting && void remove(deleting)}
        onCancel={() => setDeleting(null)}
      />
    </div>
  );
}
