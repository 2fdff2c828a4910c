import { useCallback, useState } from "react";
import { userMessage } from "../../domain/ipc/errors";

/**
 * The request behind a dialog's button: one at a time, its failure kept as the user message to
 * show in the dialog, which stays open with its input.
 */
export function useSubmit(onFailure?: (message: string) => void) {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const run = useCallback(
    async (work: () => Promise<void>) => {
      if (busy) return;
      setBusy(true);
      setError(null);
      try {
        await work();
      } catch (e) {
        setError(userMessage(e));
        onFailure?.(userMessage(e));
      } finally {
        setBusy(false);
      }
    },
    [busy, onFailure],
  );
  return { busy, error, run, reset: () => setError(null) };
}
