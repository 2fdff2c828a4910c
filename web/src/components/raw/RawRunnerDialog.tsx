// Runs command-language text typed or pasted by the user, as it is, through the command runner.
import { Loader2 } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { useCurrentWorkspace } from "../../domain/hooks";
import { isApiError, userMessage } from "../../domain/ipc/errors";
import { explainError } from "../../domain/keywords";
import { runCommandText } from "../../domain/commandRun";
import { numericValue } from "../../domain/format";
import { commandErrorLocation } from "../../domain/runner";
import { CommandRegistry } from "../../domain/shortcuts";
import { useRawRunnerStore } from "../../domain/stores/requests";
import { activeTab, useTabsStore } from "../../domain/stores/tabs";
import type { TableRef } from "../../domain/ipc/ids";
import { Modal } from "../dialogs/Modal";
import { KeywordEditor } from "./KeywordEditor";

/** The table the runner starts on: the table in view, else the right-most open table tab. */
export function currentTable(): TableRef | null {
  const s = useTabsStore.getState();
  const active = activeTab(s);
  if (active?.kind === "table") return active.table;
  const last = [...s.tabs].reverse().find((t) => t.kind === "table");
  return last?.kind === "table" ? last.table : null;
}

interface Located {
  line: number;
  input: string;
  start: number;
  end: number;
}

export function RawRunnerHost() {
  const request = useRawRunnerStore((s) => s.request);
  if (!request) return null;
  return <RawRunnerDialog onClose={() => useRawRunnerStore.getState().close()} />;
}

// What the user typed stays while the window is open, so closing the runner to look something up
// loses nothing.
let keptText = "";

function RawRunnerDialog({ onClose }: { onClose: () => void }) {
  const { current } = useCurrentWorkspace();
  const [text, setTextState] = useState(keptText);
  const setText = (next: string) => {
    keptText = next;
    setTextState(next);
  };
  const [running, setRunning] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [location, setLocation] = useState<Located | null>(null);
  const [result, setResult] = useState<unknown>(undefined);
  const run = runCommandText;
  const busy = useRef(false);

  const submit = async () => {
    if (busy.current || text.trim() === "") return;
    setError(null);
    setLocation(null);
    setResult(undefined);
    if (!current) {
      setError("Choose a workspace first.");
      return;
    }
    busy.current = true;
    setRunning(true);
    try {
      const r = await run({
        text,
        workspaceId: current.id,
        table: currentTable(),
        label: "Tessra script",
      });
      const opened = r.openOutputs(text);
      if (r.scalars.length > 0) {
        // Counts and totals as numbers (exact digits kept where no number holds them).
        setResult(
          Object.fromEntries(r.scalars.map((s) => [s.label || s.var, numericValue(s.value ?? null)])),
        );
      } else if (!opened) {
        setResult({ status: "Completed" });
      }
    } catch (e) {
      if (isApiError(e) && (e as { code?: string }).code === "ABORTED") {
        setError("Cancelled.");
      } else {
        const at = commandErrorLocation(e);
        setLocation(at ?? null);
        setError(at ? userMessage(e).replace(/^Line \d+: /, "") : userMessage(e));
      }
    } finally {
      busy.current = false;
      setRunning(false);
    }
  };

  // Mod+Enter runs the text while the runner is open.
  const submitRef = useRef(submit);
  submitRef.current = submit;
  useEffect(
    () =>
      CommandRegistry.register("raw-runner", [
        { id: "run", title: "Run query", group: "actions", run: () => void submitRef.current() },
      ]),
    [],
  );

  const close = () => {
    setError(null);
    setLocation(null);
    setResult(undefined);
    onClose();
  };

  return (
    <Modal
      open
      onOpenChange={(open) => !open && close()}
      title="Run raw Tessra script"
      locked={running}
      onSubmit={() => void submit()}
      description={
        <>
          Paste a real Tessra command — no builder, no validation. Begin with an{" "}
          <code>OPEN "&lt;table&gt;"</code> line to choose the table; without one it runs on the table in
          view, the last one you opened, or your only table.
        </>
      }
      footer={
        <>
          <button type="button" className="btn" disabled={running} onClick={close}>
            Close
          </button>
          <button type="submit" className="btn primary" disabled={running || text.trim() === ""}>
            {running && <Loader2 size={14} className="spin" aria-hidden />}
            Run query
          </button>
        </>
      }
    >
      <KeywordEditor
        label="Tessra script"
        value={text}
        onChange={setText}
        disabled={running}
        placeholder={'OPEN "Branch A"\nEXTRACT RECORD IF amount > 500000 TO "High value"'}
      />
      {error && <ErrorArea text={error} location={location} />}
      {result !== undefined && (
        <div className="raw-result">
          <div className="muted">Live backend result — shown as returned, not saved</div>
          <pre data-testid="raw-result">{JSON.stringify(result, null, 2)}</pre>
        </div>
      )}
    </Modal>
  );
}

function ErrorArea({ text, location }: { text: string; location: Located | null }) {
  const { headline, detail } = explainError(text);
  let marked = null;
  if (location) {
    const n = location.input.length;
    const a = Math.min(Math.max(0, Math.min(location.start, location.end)), n);
    const b = Math.min(Math.max(0, Math.max(location.start, location.end)), n);
    marked = (
      <div className="error-location" data-testid="error-location">
        <div>Line {location.line}</div>
        <code>
          {location.input.slice(0, a)}
          <mark title="Error here" aria-label="Error here">
            {location.input.slice(a, b)}
          </mark>
          {location.input.slice(b)}
        </code>
      </div>
    );
  }
  return (
    <div className="raw-error" role="alert" data-testid="raw-error">
      <div>{headline}</div>
      {detail && <div className="muted">{detail}</div>}
      {marked}
    </div>
  );
}
