// A modal dialog: a title, a body and a footer of buttons. Escape calls the
// close handler unless the dialog is busy; a click outside does nothing, so
// typed values are not lost by a stray click. Closing gives the focus back to
// what had it when the dialog opened (its opener), or, when the action took
// the opener away (a deleted row), to what `whenOpenerGone` names.
import * as Dialog from '@radix-ui/react-dialog';
import { useRef, type ReactNode } from 'react';

export function ModalDialog({
  open,
  title,
  onClose,
  busy = false,
  widthClass = 'w-[min(28rem,calc(100vw-2rem))]',
  fill = false,
  footer,
  footerNotice,
  whenOpenerGone,
  initialFocus,
  children,
}: {
  open: boolean;
  title: ReactNode;
  onClose: () => void;
  busy?: boolean;
  widthClass?: string;
  // The body takes the height the dialog's size leaves it (a viewer), so the
  // footer stays in view whatever the body holds.
  fill?: boolean;
  footer?: ReactNode;
  // A message for the footer's buttons (the last action's refusal), shown
  // above them so that it stays in view however far the body is scrolled.
  footerNotice?: ReactNode;
  whenOpenerGone?: () => HTMLElement | null | undefined;
  // The control that takes the focus when the dialog opens, when it is not
  // the first one (a search box below a choice of mode).
  initialFocus?: (content: HTMLElement) => HTMLElement | null | undefined;
  children: ReactNode;
}) {
  // Taken while rendering the opening, before a field inside takes the focus
  // with its autofocus (which the dialog would otherwise take for the opener).
  const opener = useRef<Element | null>(null);
  const wasOpen = useRef(false);
  if (open && !wasOpen.current) opener.current = document.activeElement;
  wasOpen.current = open;
  return (
    <Dialog.Root
      open={open}
      onOpenChange={(next) => {
        if (!next && !busy) onClose();
      }}
    >
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 z-50 bg-slate-900/40" />
        <Dialog.Content
          aria-describedby={undefined}
          onEscapeKeyDown={(event) => {
            if (busy) event.preventDefault();
          }}
          onInteractOutside={(event) => event.preventDefault()}
          onOpenAutoFocus={(event) => {
            const target = event.currentTarget instanceof HTMLElement ? initialFocus?.(event.currentTarget) : null;
            if (target) {
              event.preventDefault();
              target.focus();
            }
          }}
          onCloseAutoFocus={(event) => {
            const opened = opener.current;
            // A dialog a screen opens by itself has the page body for its opener.
            const hadOpener = opened instanceof HTMLElement && opened.isConnected && opened !== document.body;
            const target = hadOpener ? opened : whenOpenerGone?.();
            if (target) {
              event.preventDefault();
              target.focus();
            }
          }}
          className={`fixed start-1/2 top-1/2 z-50 max-h-[calc(100vh-2rem)] -translate-y-1/2 rounded-xl bg-white p-6 shadow-xl ltr:-translate-x-1/2 rtl:translate-x-1/2 ${fill ? 'flex flex-col overflow-hidden' : 'overflow-y-auto'} ${widthClass}`}
        >
          <Dialog.Title className="text-lg font-semibold text-slate-900">{title}</Dialog.Title>
          <div className={fill ? 'mt-3 min-h-0 flex-1' : 'mt-3'}>{children}</div>
          {/* A long form scrolls under its buttons, which stay at the foot of a short window. */}
          {footer && (
            <div
              data-dialog-footer=""
              className={`flex flex-wrap justify-end gap-2 ${fill ? 'mt-4 shrink-0' : 'sticky -bottom-6 z-10 -mx-6 mt-3 -mb-6 bg-white px-6 pt-3 pb-6'}`}
            >
              {footerNotice && <div className="basis-full">{footerNotice}</div>}
              {footer}
            </div>
          )}
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
