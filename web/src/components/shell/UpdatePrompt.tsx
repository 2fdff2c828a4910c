import { useEffect, useRef, useState } from "react";
import { checkForUpdate, type Update } from "../../platform/bridge";
import { isInsideShell } from "../../platform/bridge";
import { Modal } from "../dialogs/Modal";

export const FIRST_CHECK_MS = 8_000;
export const CHECK_EVERY_MS = 21_600_000;

// Versions the user put off stay silent until the application restarts.
const dismissed = new Set<string>();

export type PromptState = "closed" | "available" | "installing" | "failed";
type State = PromptState;

/** Whether a check's answer opens the prompt. */
export function offers(
  found: { version: string } | null,
  dismissed: ReadonlySet<string>,
  state: PromptState,
): boolean {
  return found !== null && !dismissed.has(found.version) && state !== "installing";
}

/** Download progress in percent, or null while the total is unknown. */
export function progressPercent(done: number, total: number): number | null {
  return total > 0 ? Math.min(100, Math.round((done / total) * 100)) : null;
}

export function UpdatePrompt() {
  const [state, setState] = useState<State>("closed");
  const [update, setUpdate] = useState<Update | null>(null);
  const [percent, setPercent] = useState<number | null>(null);
  const [error, setError] = useState<string | null>(null);
  const stateRef = useRef(state);
  stateRef.current = state;

  useEffect(() => {
    if (!isInsideShell()) return;
    const check = async () => {
      try {
        const found = await checkForUpdate();
        if (!found || !offers(found, dismissed, stateRef.current)) return;
        setUpdate(found);
        setError(null);
        setState("available");
      } catch (e) {
        console.warn("Update check failed", e);
      }
    };
    let every: ReturnType<typeof setInterval> | undefined;
    const first = setTimeout(() => {
      void check();
      every = setInterval(() => void check(), CHECK_EVERY_MS);
    }, FIRST_CHECK_MS);
    return () => {
      clearTimeout(first);
      if (every) clearInterval(every);
    };
  }, []);

  const later = () => {
    if (stateRef.current === "installing") return;
    if (update) dismissed.add(update.version);
    setState("closed");
  };

  const install = async () => {
    if (!update) return;
    setState("installing");
    setError(null);
    setPercent(0);
    let total = 0;
    let done = 0;
    try {
      await update.downloadAndInstall((e) => {
        if (e.event === "Started") total = e.data.contentLength ?? 0;
        else if (e.event === "Progress") done += e.data.chunkLength;
        setPercent(progressPercent(done, total));
      });
      // The shell restarts the application once the package is in place.
    } catch (e) {
      const message = e instanceof Error ? e.message : typeof e === "string" ? e : "";
      setError(message);
      setState("failed");
    }
  };

  const installing = state === "installing";
  return (
    <Modal
      open={state !== "closed"}
      onOpenChange={(o) => !o && later()}
      locked={installing}
      title="Update available"
      description={`Tessra Analytics ${update?.version ?? ""} is ready to install. Your workspaces and tables are not affected. The app restarts when the update finishes.`}
      onSubmit={() => void install()}
      footer={
        <>
          <button type="button" className="btn" onClick={later} disabled={installing}>
            Later
          </button>
          <button type="submit" className="btn primary" disabled={installing}>
            {state === "failed" ? "Try again" : "Install and restart"}
          </button>
        </>
      }
    >
      {update?.body && <pre className="release-notes">{update.body}</pre>}
      {installing && (
        <p className="muted">{percent === null ? "Downloading…" : `Downloading… ${percent}%`}</p>
      )}
      {state === "failed" && (
        <p className="field-error" role="alert">
          {`The update could not be installed${error ? `: ${error}` : ""}. Try again, or download the latest installer from the website.`}
        </p>
      )}
    </Modal>
  );
}
