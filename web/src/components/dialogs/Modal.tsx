import * as Dialog from "@radix-ui/react-dialog";
import { X } from "lucide-react";
import type { FormEvent, ReactNode } from "react";

// The jobs indicator stays usable above an open dialog: following or cancelling a job there does not
// close the dialog that waits for it.
const onJobs = (e: { target: EventTarget | null }) =>
  e.target instanceof Element && e.target.closest(".jobs-indicator") !== null;

// A dialog judges a press outside it only once the press's click has come, and by then what was
// pressed may be gone (a cancelled job's line leaves the list): so presses on the jobs indicator are
// noted as they land. Every dialog that waits for a job keeps itself open for them.
const pressesOnJobs = new WeakSet<Event>();
if (typeof document !== "undefined") {
  document.addEventListener("pointerdown", (e) => onJobs(e) && pressesOnJobs.add(e), true);
}
export const pressedOnJobs = (e: { target: EventTarget | null; detail: { originalEvent: Event } }) =>
  onJobs(e) || pressesOnJobs.has(e.detail.originalEvent);

/** A dialog with a form: Enter submits, Escape and the close button cancel unless `locked`. */
export function Modal({
  open,
  onOpenChange,
  title,
  description,
  children,
  footer,
  onSubmit,
  locked = false,
}: {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  title: string;
  description?: ReactNode;
  children?: ReactNode;
  footer: ReactNode;
  onSubmit?: () => void;
  locked?: boolean;
}) {
  const submit = (e: FormEvent) => {
    e.preventDefault();
    onSubmit?.();
  };
  return (
    <Dialog.Root open={open} onOpenChange={(next) => (locked && !next ? undefined : onOpenChange(next))}>
      <Dialog.Portal>
        <Dialog.Overlay className="dialog-overlay" />
        <Dialog.Content
          className="dialog"
          onPointerDownOutside={(e) => (locked || pressedOnJobs(e)) && e.preventDefault()}
          onFocusOutside={(e) => onJobs(e) && e.preventDefault()}
          onEscapeKeyDown={(e) => {
            // Escape first closes an open suggestion list of the field that has the keyboard.
            const suggesting = (e.target as Element | null)?.closest?.('[aria-expanded="true"]');
            if (locked || suggesting) e.preventDefault();
          }}
        >
          <form onSubmit={submit}>
            <div className="dialog-head">
              <Dialog.Title className="dialog-title">{title}</Dialog.Title>
              {!locked && (
                <Dialog.Close className="icon-btn" aria-label="Close">
                  <X size={16} aria-hidden />
                </Dialog.Close>
              )}
            </div>
            {description ? (
              <Dialog.Description className="dialog-text">{description}</Dialog.Description>
            ) : (
              <Dialog.Description className="sr-only">{title}</Dialog.Description>
            )}
            <div className="dialog-body">{children}</div>
            <div className="dialog-foot">{footer}</div>
          </form>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

export function Field({
  label,
  children,
  error,
  hint,
}: {
  label: string;
  children: ReactNode;
  error?: string | null;
  hint?: ReactNode;
}) {
  return (
    <label className="field">
      <span className="field-label">{label}</span>
      {children}
      {hint && <span className="field-hint">{hint}</span>}
      {error && (
        <span className="field-error" role="alert">
          {error}
        </span>
      )}
    </label>
  );
}
