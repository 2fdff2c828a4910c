import type { ReactNode } from "react";

export function EmptyState({
  icon,
  title,
  description,
  action,
  compact = false,
}: {
  icon?: ReactNode;
  title: string;
  description?: string;
  action?: ReactNode;
  compact?: boolean;
}) {
  return (
    <div className={compact ? "empty-state compact" : "empty-state"}>
      {icon && <div className="empty-icon">{icon}</div>}
      <div className="empty-title">{title}</div>
      {description && <div className="empty-text">{description}</div>}
      {action}
    </div>
  );
}

/** Loading rows of the workspace tree, indented 0, 12 and 24 pixels in turn. */
export function TreeSkeleton({ rows = 8 }: { rows?: number }) {
  return (
    <div aria-busy="true" aria-label="Loading workspace tree" className="skeleton-list">
      {Array.from({ length: rows }, (_, i) => (
        <div key={i} className="skeleton-row" style={{ marginLeft: (i % 3) * 12 }} />
      ))}
    </div>
  );
}

export function ListSkeleton({ rows = 5 }: { rows?: number }) {
  return (
    <div aria-busy="true" className="skeleton-list">
      {Array.from({ length: rows }, (_, i) => (
        <div key={i} className="skeleton-row tall" />
      ))}
    </div>
  );
}

export function DetailSkeleton() {
  return (
    <div aria-busy="true" className="skeleton-detail">
      <div className="skeleton-row wide" />
      <div className="skeleton-row" />
      <div className="skeleton-row" />
    </div>
  );
}

export function GridSkeleton({ rows = 12, columns = 8 }: { rows?: number; columns?: number }) {
  return (
    <div
      aria-busy="true"
      className="skeleton-grid"
      style={{ gridTemplateColumns: `repeat(${columns}, 1fr)` }}
    >
      {Array.from({ length: rows * columns }, (_, i) => (
        <div key={i} className="skeleton-cell" />
      ))}
    </div>
  );
}
