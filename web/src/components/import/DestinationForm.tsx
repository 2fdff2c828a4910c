// Where a new table goes and how it is described: the import wizard's Destination step and the
// result preview's "Save as table" both ask for the same four things.
import type { ReactNode, Ref } from "react";

export interface Destination {
  tableName: string;
  folderId: string;
  description: string;
  tags: string;
}

interface Props {
  value: Destination;
  onChange(change: Partial<Destination>): void;
  choices: { id: string; name: string }[];
  /** Shows the missing-name and missing-folder messages under their fields. */
  showErrors: boolean;
  folderError: string;
  /** The folder cannot be changed (a session result is saved where it was computed). */
  folderFixed?: boolean;
  nameRef?: Ref<HTMLInputElement>;
  folderRef?: Ref<HTMLSelectElement>;
}

export function DestinationForm({
  value,
  onChange,
  choices,
  showErrors,
  folderError,
  folderFixed,
  nameRef,
  folderRef,
}: Props) {
  return (
    <>
      <Labeled
        label="Table name"
        error={showErrors && value.tableName.trim() === "" ? "Enter a name for the table." : null}
      >
        <input
          ref={nameRef}
          className="input"
          aria-label="Table name"
          maxLength={160}
          value={value.tableName}
          onChange={(e) => onChange({ tableName: e.target.value })}
        />
      </Labeled>
      <Labeled label="Folder" error={showErrors && !value.folderId ? folderError : null}>
        <select
          ref={folderRef}
          className="input"
          aria-label="Folder"
          value={value.folderId}
          disabled={folderFixed}
          onChange={(e) => onChange({ folderId: e.target.value })}
        >
          {choices.map((c) => (
            <option key={c.id} value={c.id}>
              {c.name}
            </option>
          ))}
        </select>
      </Labeled>
      <Labeled label="Description">
        <textarea
          className="input"
          aria-label="Description"
          rows={3}
          maxLength={2000}
          value={value.description}
          onChange={(e) => onChange({ description: e.target.value })}
        />
      </Labeled>
      <Labeled label="Tags" hint="Comma separated.">
        <input
          className="input"
          aria-label="Tags"
          placeholder="procurement, fy2025"
          value={value.tags}
          onChange={(e) => onChange({ tags: e.target.value })}
        />
      </Labeled>
    </>
  );
}

export function Labeled({
  label,
  children,
  error,
  hint,
}: {
  label: string;
  children: ReactNode;
  error?: string | null;
  hint?: string;
}) {
  return (
    <div className="field">
      <span className="field-label">{label}</span>
      {children}
      {hint && <span className="field-hint">{hint}</span>}
      {error && (
        <span className="field-error" role="alert">
          {error}
        </span>
      )}
    </div>
  );
}
