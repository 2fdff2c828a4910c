// The table's name, description, tags and folder; its columns' names and types; where it came from.
import { useQueryClient } from "@tanstack/react-query";
import { Loader2 } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { toast } from "sonner";
import type { StoredTable as Table } from "../../domain/adapters";
import { api, NOT_AVAILABLE_TEXT } from "../../domain/api";
import { folderChoices } from "../../components/tree/rows";
import { COLUMN_TYPES, type ColumnModel, type ColumnType, titleCase } from "../../domain/columns";
import { DATE_FORMATS } from "../../domain/dates";
import { formatBytes, formatCount, formatDateTime, formatInteger, splitTags } from "../../domain/format";
import type { TableRef } from "../../domain/ipc/ids";
import { userMessage } from "../../domain/ipc/errors";
import { invalidations, queryKeys } from "../../domain/queryKeys";
import { useRefresh, useWorkspaceTree } from "../../domain/hooks";
import { useGridPrefsStore } from "../../domain/stores/gridPrefs";
import { useDeleteStore } from "../../components/dialogs/TreeDialogs";
import { SOURCE_BADGES, STATUS_LABELS } from "./labels";
import { checkLines, previewText, RETYPE_LABELS, renameIssue, type TypeCheck } from "./retype";

/** Drops everything cached about the table's rows and columns once they changed. */
export function useTableChanged() {
  const client = useQueryClient();
  const refresh = useRefresh();
  return async (table: TableRef) => {
    for (const key of [
      queryKeys.tables.queries(table),
      queryKeys.tables.distincts(table),
      queryKeys.tables.display(table),
      queryKeys.tables.profile(table),
    ]) {
      client.removeQueries({ queryKey: key });
    }
    await refresh([...invalidations.tableChanged(table), queryKeys.tables.schema(table)]);
  };
}

export function DetailsView({ table }: { table: Table }) {
  const display = titleCase(table.name);
  const [name, setName] = useState(display);
  const [description, setDescription] = useState(table.description ?? "");
  const [tags, setTags] = useState(table.tags.join(", "));
  const [error, setError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const shown = useRef(new Set<string>());
  const changed = useTableChanged();
  const session = table.ref.kind === "result";
  const tree = useWorkspaceTree(table.workspaceId);
  const folderName =
    folderChoices(tree.data ?? []).find((f) => f.id === table.folderId)?.name ?? "Current folder";
  const dirty =
    name !== display || description !== (table.description ?? "") || tags !== table.tags.join(", ");

  const save = async () => {
    setSaving(true);
    setError(null);
    try {
      await api.tables.update(table.ref, {
        description,
        tags: splitTags(tags),
        ...(name.trim() !== display ? { name: name.trim() } : {}),
      });
      toast.success("Table details saved");
      await changed(table.ref);
    } catch (e) {
      const message = userMessage(e);
      setError(message);
      if (!shown.current.has(message)) {
        shown.current.add(message);
        toast.error(message);
      }
    } finally {
      setSaving(false);
    }
  };

  return (
    <div className="details-view" data-testid="details-view">
      <form
        className="details-form"
        onSubmit={(e) => {
          e.preventDefault();
          void save();
        }}
      >
        <label className="field">
          <span className="field-label">Name</span>
          <input
            className="input"
            required
            maxLength={160}
            value={name}
            onChange={(e) => setName(e.target.value)}
          />
        </label>
        <label className="field">
          <span className="field-label">Description</span>
          <textarea
            className="input"
            rows={3}
            maxLength={2000}
            value={description}
            onChange={(e) => setDescription(e.target.value)}
          />
        </label>
        <label className="field">
          <span className="field-label">Tags</span>
          <input
            className="input"
            placeholder="procurement, fy2025"
            value={tags}
            onChange={(e) => setTags(e.target.value)}
          />
          <span className="field-hint">Comma separated.</span>
        </label>
        <label className="field">
          <span className="field-label">Folder</span>
          {/* Each folder is a database of its own and the back end cannot move a table between them:
              the table's own folder is shown, and the choice stays closed. */}
          <select className="input" disabled title={NOT_AVAILABLE_TEXT} aria-describedby="folder-move-note">
            <option>{folderName}</option>
          </select>
          <span className="field-hint" id="folder-move-note">
            {NOT_AVAILABLE_TEXT}
          </span>
        </label>
        {error && (
          <p className="field-error" role="alert">
            {error}
          </p>
        )}
        <div className="row">
          <button type="submit" className="btn primary" disabled={!dirty || name.trim() === "" || saving}>
            {saving ? "Saving…" : "Save changes"}
          </button>
          <button
            type="button"
            className="btn"
            onClick={() =>
              useDeleteStore.getState().open({ kind: "table", id: table.id, table: table.ref, name: display })
            }
          >
            Delete table…
          </button>
        </div>
      </form>
      {!session && <ColumnsSection table={table} />}
      <aside className="source-panel">
        <h3>Source</h3>
        <dl className="figures">
          {(
            [
              ["Type", SOURCE_BADGES[table.source.type] ?? table.source.type],
              ["File", table.source.filename],
              ["Format", table.source.format?.toUpperCase()],
              ["Rows", formatCount(table.rowCount, "row")],
              ["Columns", formatInteger(table.columnCount)],
              [
                "Size",
                (table as Table & { sizeBytes?: number }).sizeBytes !== undefined
                  ? formatBytes((table as Table & { sizeBytes: number }).sizeBytes)
                  : undefined,
              ],
              ["Status", STATUS_LABELS[table.status] ?? table.status],
              ["Created", formatDateTime(table.createdAt)],
              ["Updated", formatDateTime(table.updatedAt)],
              ["Imported", table.importedAt ? formatDateTime(table.importedAt) : undefined],
              ["ID", table.id],
            ] as [string, string | undefined][]
          ).map(([k, v]) => (
            <div key={k}>
              <dt>{k}</dt>
              <dd>{v || "—"}</dd>
            </div>
          ))}
        </dl>
      </aside>
    </div>
  );
}

interface Pending {
  column: string;
  type: ColumnType;
  dateFormat?: string;
  check?: TypeCheck;
  error?: string;
  checking: boolean;
  applying?: boolean;
}

function ColumnsSection({ table }: { table: Table }) {
  const [pending, setPending] = useState<Pending | null>(null);
  const latest = useRef(0);
  const changed = useTableChanged();
  // The check's answer (what the change would blank) can land below the window's edge on a small
  // screen: it is brought into view whenever it changes.
  const checkBox = useRef<HTMLDivElement>(null);
  useEffect(() => {
    // After the frame that lays the answer out, so the whole of it (and its buttons) is measured.
    const frame = requestAnimationFrame(() => checkBox.current?.scrollIntoView({ block: "nearest" }));
    return () => cancelAnimationFrame(frame);
  }, [pending?.column, pending?.checking, pending?.check, pending?.error]);

  const check = async (column: ColumnModel, type: ColumnType, dateFormat?: string) => {
    if (type === column.type) {
      setPending(null);
      return;
    }
    const run = ++latest.current;
    const format = type === "date" ? (dateFormat ?? DATE_FORMATS[0].format) : undefined;
    setPending({ column: column.name, type, dateFormat: format, checking: true });
    try {
      const result = await api.tables.checkColumnType(table.ref, {
        column: column.name,
        type,
        ...(format ? { dateFormat: format } : {}),
      });
      if (run === latest.current)
        setPending({ column: column.name, type, dateFormat: format, check: result, checking: false });
    } catch (e) {
      if (run === latest.current)
        setPending({ column: column.name, type, dateFormat: format, error: userMessage(e), checking: false });
    }
  };

  const apply = async (column: ColumnModel) => {
    if (!pending) return;
    setPending({ ...pending, applying: true });
    try {
      await api.tables.changeColumnType(table.ref, {
        column: column.name,
        type: pending.type,
        ...(pending.dateFormat ? { dateFormat: pending.dateFormat } : {}),
      });
      setPending(null);
      toast.success(`${column.label} changed`);
      await changed(table.ref);
    } catch (e) {
      setPending({ ...pending, applying: false });
      toast.error(userMessage(e));
    }
  };

  return (
    <section className="details-columns">
      <h3>Columns</h3>
      <p className="muted">
        Click a name to rename the column. Change a type when a column came in wrong, e.g. numbers stored as
        text. Values that don't fit the new type become blank, so the change is checked before it is made.
      </p>
      {table.columns.map((c) => {
        const mine = pending?.column === c.name ? pending : null;
        const locked = pending !== null && !mine;
        const types = [c.type, ...COLUMN_TYPES.filter((t) => t !== c.type)];
        return (
          <div key={c.name} className="details-column" data-testid="details-column">
            <ColumnName table={table} column={c} disabled={locked} />
            <select
              className="input"
              aria-label={`Type of ${c.label}`}
              disabled={locked || mine?.applying}
              value={mine?.type ?? c.type}
              onChange={(e) => void check(c, e.target.value as ColumnType, mine?.dateFormat)}
            >
              {types.map((t) => (
                <option key={t} value={t}>
                  {RETYPE_LABELS[t]}
                </option>
              ))}
            </select>
            {mine?.type === "date" && (
              <select
                className="input"
                aria-label="Date format"
                value={mine.dateFormat}
                onChange={(e) => void check(c, "date", e.target.value)}
              >
                {DATE_FORMATS.map((f) => (
                  <option key={f.format} value={f.format}>
                    {f.format} ({f.example})
                  </option>
                ))}
              </select>
            )}
            {mine && (
              <div className="retype-check" data-testid="retype-check" ref={checkBox}>
                {mine.checking ? (
                  <p className="muted">Checking {formatInteger(table.rowCount)} values…</p>
                ) : mine.error ? (
                  <p className="field-error">{mine.error}</p>
                ) : (
                  mine.check && (
                    <>
                      {checkLines(mine.check, mine.type).map((l) => (
                        <p key={l}>{l}</p>
                      ))}
                      {mine.check.preview.length > 0 && (
                        <p className="muted mono">{previewText(mine.check.preview)}</p>
                      )}
                    </>
                  )
                )}
                <div className="row">
                  <button
                    type="button"
                    className="btn"
                    disabled={mine.applying}
                    onClick={() => setPending(null)}
                  >
                    Cancel
                  </button>
                  {mine.check && !mine.error && (
                    <button
                      type="button"
                      className={mine.check.invalidCount > 0 ? "btn danger" : "btn primary"}
                      disabled={mine.applying}
                      onClick={() => void apply(c)}
                    >
                      Change {c.label} to {RETYPE_LABELS[mine.type]}
                    </button>
                  )}
                </div>
              </div>
            )}
          </div>
        );
      })}
    </section>
  );
}

function ColumnName({ table, column, disabled }: { table: Table; column: ColumnModel; disabled: boolean }) {
  const [editing, setEditing] = useState(false);
  const [text, setText] = useState(column.name);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const sent = useRef(false);
  const input = useRef<HTMLInputElement>(null);
  const changed = useTableChanged();
  useEffect(() => {
    if (editing) input.current?.select();
  }, [editing]);

  const commit = async () => {
    if (sent.current) return;
    const issue = renameIssue(
      column.name,
      text,
      table.columns.map((c) => c.name),
    );
    if (issue === null) {
      setEditing(false);
      return;
    }
    if (issue) {
      setError(issue);
      return;
    }
    sent.current = true;
    setBusy(true);
    const to = text.trim();
    try {
      await api.tables.renameColumn(table.ref, column.name, to);
      useGridPrefsStore.getState().renameColumn(table.id, column.name, to);
      toast.success(`${column.name} renamed to ${to}`);
      setEditing(false);
      setError(null);
      await changed(table.ref);
    } catch (e) {
      setError(userMessage(e));
    } finally {
      sent.current = false;
      setBusy(false);
    }
  };

  if (!editing) {
    return (
      <button
        type="button"
        className="link column-name"
        disabled={disabled}
        title={`${column.name} — click to rename`}
        aria-label={`Rename ${column.label}`}
        onClick={() => {
          setText(column.name);
          setError(null);
          setEditing(true);
        }}
      >
        {column.label}
      </button>
    );
  }
  return (
    <span className="column-name-edit">
      <input
        ref={input}
        className="input"
        aria-label={`New name for ${column.label}`}
        value={text}
        disabled={busy}
        onChange={(e) => setText(e.target.value)}
        onBlur={() => void commit()}
        onKeyDown={(e) => {
          if (e.key === "Enter") {
            e.preventDefault();
            void commit();
          }
          if (e.key === "Escape") {
            setEditing(false);
            setError(null);
          }
        }}
      />
      {busy && <Loader2 size={14} className="spin" aria-hidden />}
      {error && <span className="field-error">{error}</span>}
    </span>
  );
}
