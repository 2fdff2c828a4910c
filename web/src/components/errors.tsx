// Error views: a boundary per region of the frame, and the pages shown when a page or the frame fails.
import { Component, type ErrorInfo, type ReactNode } from "react";
import { sessionBrowserStorage } from "../domain/storage";

const CHUNK_PATTERNS = [
  /Loading chunk [\w-]+ failed/i,
  /Failed to fetch dynamically imported module/i,
  /error loading dynamically imported module/i,
  /Importing a module script failed/i,
];

export function isChunkLoadError(error: unknown): boolean {
  if (typeof error !== "object" || error === null) return false;
  const e = error as { name?: unknown; message?: unknown };
  if (e.name === "ChunkLoadError") return true;
  return typeof e.message === "string" && CHUNK_PATTERNS.some((p) => p.test(e.message as string));
}

/** A stale or missing script file reloads the page at most once per window session. */
export function reloadOnceAfterChunkError(reload: () => void = () => window.location.reload()): boolean {
  const key = "chunk-reload";
  if (!sessionBrowserStorage.available() || sessionBrowserStorage.get(key) !== null) return false;
  sessionBrowserStorage.set(key, "1");
  reload();
  return true;
}

const messageOf = (e: unknown) => (e instanceof Error ? e.message : String(e));

interface BoundaryProps {
  scope?: string;
  onReset?: () => void;
  children: ReactNode;
}

export class ErrorBoundary extends Component<BoundaryProps, { error: unknown }> {
  state = { error: null as unknown };

  static getDerivedStateFromError(error: unknown) {
    return { error };
  }

  componentDidCatch(error: unknown, info: ErrorInfo) {
    console.error("[tessra-analytics] render error", error, info.componentStack);
  }

  render() {
    if (this.state.error === null) return this.props.children;
    return (
      <div className="boundary-error" role="alert">
        <p>Something went wrong in {this.props.scope ?? "this view"}.</p>
        <p className="muted">{messageOf(this.state.error)}</p>
        <button
          type="button"
          className="btn"
          onClick={() => {
            this.setState({ error: null });
            this.props.onReset?.();
          }}
        >
          Try again
        </button>
      </div>
    );
  }
}

function ErrorPage({ text, onRetry }: { text: string; onRetry: () => void }) {
  return (
    <main className="error-page" role="alert">
      <h1>Something went wrong</h1>
      <p>{text}</p>
      <div className="row">
        <button type="button" className="btn" onClick={onRetry}>
          Try again
        </button>
        <button type="button" className="btn primary" onClick={() => window.location.reload()}>
          Reload page
        </button>
      </div>
    </main>
  );
}

class PageBoundary extends Component<
  { kind: "route" | "global"; children: ReactNode },
  { error: unknown; attempt: number }
> {
  state = { error: null as unknown, attempt: 0 };

  static getDerivedStateFromError(error: unknown) {
    return { error };
  }

  componentDidCatch(error: unknown) {
    console.error(`[tessra-analytics] ${this.props.kind} error`, error);
    if (isChunkLoadError(error)) reloadOnceAfterChunkError();
  }

  render() {
    if (this.state.error === null)
      return <RenderAgain key={this.state.attempt}>{this.props.children}</RenderAgain>;
    const text =
      this.props.kind === "route"
        ? "Tessra Analytics hit an unexpected problem. Your work is saved. You can try again or reload the page."
        : "Tessra Analytics hit an unexpected problem. Please try again or reload the page.";
    return (
      <ErrorPage
        text={text}
        onRetry={() => this.setState((s) => ({ error: null, attempt: s.attempt + 1 }))}
      />
    );
  }
}

function RenderAgain({ children }: { children: ReactNode }) {
  return <>{children}</>;
}

export const RouteErrorBoundary = ({ children }: { children: ReactNode }) => (
  <PageBoundary kind="route">{children}</PageBoundary>
);
export const GlobalErrorBoundary = ({ children }: { children: ReactNode }) => (
  <PageBoundary kind="global">{children}</PageBoundary>
);
