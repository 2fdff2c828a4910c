import { TriangleAlert } from "lucide-react";
import { isApiError, userMessage } from "../domain/ipc/errors";

export function ErrorPanel({
  error,
  title = "Could not load",
  onRetry,
  compact = false,
}: {
  error: unknown;
  title?: string;
  onRetry?: () => void;
  compact?: boolean;
}) {
  return (
    <div className={compact ? "error-panel compact" : "error-panel"} role="alert">
      <TriangleAlert className="error-icon" aria-hidden size={compact ? 16 : 24} />
      <div className="error-title">{title}</div>
      <div className="error-text">{userMessage(error)}</div>
      {isApiError(error) && !compact && (
        <code className="error-code">{(error as { code: string }).code}</code>
      )}
      {onRetry && (
        <button type="button" className="btn" onClick={onRetry}>
          Retry
        </button>
      )}
    </div>
  );
}
