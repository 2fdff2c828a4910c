// The filters of a pivot read back from the command that made it, shown above its grid.
import { pivotFilterChips } from "../../../domain/operations/pivot";
import "./pivot.css";

export function PivotFiltersNote({ command }: { command: string | undefined }) {
  const chips = pivotFilterChips(command ?? "");
  if (!chips) return null;
  return (
    <div className="pivot-filter-bar" data-testid="pivot-filters-note">
      <span className="field-label">Filters:</span>
      {chips.length === 0 ? (
        <span className="muted">none (all records)</span>
      ) : (
        chips.map((c, i) => (
          <span className="chip" key={i}>
            {c.field !== undefined && (
              <>
                <b>{c.field}</b>:{" "}
              </>
            )}
            {c.text}
          </span>
        ))
      )}
    </div>
  );
}
