import { useEffect, useState } from "react";
import { invoke, isInsideShell } from "../platform/bridge";

interface WorkspaceRow {
  id: string;
  name: string;
}

type State =
  | { kind: "loading" }
  | { kind: "ready"; workspaces: WorkspaceRow[] }
  | { kind: "failed"; message: string };

function messageOf(error: unknown): string {
  if (typeof error === "string") return error;
  if (error && typeof error === "object" && "message" in error) return String(error.message);
  return "Something went wrong.";
}

export function HomePage() {
  const [state, setState] = useState<State>({ kind: "loading" });

  useEffect(() => {
    if (!isInsideShell()) {
      setState({ kind: "failed", message: "Cannot reach the analytics service. Check your connection." });
      return;
    }
    let live = true;
    invoke<WorkspaceRow[]>("list_workspaces")
      .then((workspaces) => live && setState({ kind: "ready", workspaces }))
      .catch((error: unknown) => live && setState({ kind: "failed", message: messageOf(error) }));
    return () => {
      live = false;
    };
  }, []);

  return (
    <main className="home">
      <h1>Tessra Analytics</h1>
      <p>Dataset → Operation → Execution → Result → Script.</p>
      <section aria-label="Workspaces">
        <h2>Workspaces</h2>
        {state.kind === "loading" && <p>Loading…</p>}
        {state.kind === "failed" && <p role="alert">{state.message}</p>}
        {state.kind === "ready" && (
          <ul data-testid="workspace-list">
            {state.workspaces.map((w) => (
              <li key={w.id}>{w.name}</li>
            ))}
          </ul>
        )}
      </section>
    </main>
  );
}
