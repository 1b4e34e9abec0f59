// One stored file of a patient as a card, shared by the attachments tab and
// the clinical images: the picture opens the viewer, then its name, what the
// caller says about it, and saving a copy, editing and moving to the trash,
// each named with the file. A file not yet on this device says so in place of
// its picture and cannot be copied; a locked patient file keeps only the copy.
import { Download, ImageOff, Pencil, Trash2 } from 'lucide-react';
import type { ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { Button } from './Button';
import { rowControlName } from './row_name';
import { UserText } from './UserText';

export interface StoredFileCardProps {
  // The data attribute naming the record, as `data-attachment` or `data-image`.
  recordAttribute: `data-${string}`;
  id: string;
  name: string;
  available: boolean;
  locked: boolean;
  // Black behind X-rays, light grey behind documents.
  backdrop: 'dark' | 'light';
  picture: ReactNode;
  editLabel: string;
  ticked?: boolean;
  // Drawn over the picture's corner (the compare tick).
  corner?: ReactNode;
  children?: ReactNode;
  onOpen: () => void;
  onSaveCopy: () => void;
  onEdit: () => void;
  onDelete: () => void;
}

export function StoredFileCard({
  recordAttribute,
  id,
  name,
  available,
  locked,
  backdrop,
  picture,
  editLabel,
  ticked = false,
  corner,
  children,
  onOpen,
  onSaveCopy,
  onEdit,
  onDelete,
}: StoredFileCardProps) {
  const { t } = useTranslation();
  const icon = 'size-4';
  const action = (
    label: string,
    run: () => void,
    glyph: ReactNode,
    disabled = false,
    marks: Record<`data-${string}`, string> = {},
  ) => (
    <Button
      variant="ghost"
      aria-label={rowControlName(label, name)}
      title={label}
      disabled={disabled}
      onClick={run}
      {...marks}
    >
      {glyph}
    </Button>
  );
  return (
    <li
      {...{ [recordAttribute]: id }}
      className={`relative flex flex-col overflow-hidden rounded-xl border bg-white ${ticked ? 'border-sky-600 ring-2 ring-sky-600' : 'border-slate-200'}`}
    >
      <button
        type="button"
        aria-label={name}
        onClick={onOpen}
        className={`flex h-40 items-center justify-center overflow-hidden ${backdrop === 'dark' ? 'bg-black' : 'bg-slate-50'}`}
      >
        {available ? (
          picture
        ) : (
          <span
            className={`flex flex-col items-center gap-1 ${backdrop === 'dark' ? 'text-slate-300' : 'text-slate-600'}`}
          >
            <ImageOff className="size-8" aria-hidden="true" />
            <span className="text-xs">{t('attachments.notAvailable')}</span>
          </span>
        )}
      </button>
      {corner}
      <div className="flex flex-1 flex-col gap-1 p-3">
        <p className="truncate font-medium text-slate-900" title={name}>
          <UserText>{name}</UserText>
        </p>
        {children}
        <div className="mt-auto flex gap-1 pt-2">
          {action(t('attachments.saveCopy'), onSaveCopy, <Download className={icon} aria-hidden="true" />, !available)}
          {!locked && (
            <>
              {action(editLabel, onEdit, <Pencil className={icon} aria-hidden="true" />)}
              {action(t('common.delete'), onDelete, <Trash2 className={icon} aria-hidden="true" />, false, {
                'data-delete': '',
              })}
            </>
          )}
        </div>
      </div>
    </li>
  );
}
