// Chooses a set of columns: a button with the count, a popup with a filter and a checkbox per column.
// The popup opens in the form's flow, so a dialog that scrolls never clips it; its list scrolls itself.
import { ChevronDown } from "lucide-react";
import { useEffect, useId, useRef, useState } from "react";
import { type ColumnModel, typeLabel } from "../../domain/columns";
import { Popover } from "../Popover";
import { findColumns, pickedChips, pickerButtonText, togglePicked } from "./columnPicker";

export interface ColumnPickerProps {
  label: string;
  columns: ColumnModel[];
  /** The chosen names, or undefined for all of them. */
  value: string[] | undefined;
  onChange(value: string[] | undefined): void;
  optional?: boolean;
  disabled?: boolean;
}

export function ColumnPicker({
  label,
  columns,
  value,
  onChange,
  optional = false,
  disabled = false,
}: ColumnPickerProps) {
  const [open, setOpen] = useState(false);
  const [find, setFind] = useState("");
  const id = useId();
  const button = useRef<HTMLButtonElement>(null);
  const popup = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (open) popup.current?.scrollIntoView({ block: "nearest" });
  }, [open]);
  const shown = findColumns(columns, find);
  const chips = pickedChips(value, columns);
  const empty = value !== undefined && value.length === 0;
  return (
    <div className="field op-column-picker" data-testid="column-picker">
      <span className="field-label" id={id}>
        {label}
      </span>
      <Popover
        open={open}
        onOpenChange={setOpen}
        label={label}
        trigger={
          <button
            ref={button}
            type="button"
            className="btn picker-button"
            aria-labelledby={id}
            aria-haspopup="dialog"
            aria-expanded={open}
            disabled={disabled}
            onClick={() => setOpen(!open)}
          >
            {pickerButtonText(value, columns)} <ChevronDown size={14} aria-hidden />
          </button>
        }
      >
        <div
          className="picker-popup"
          ref={popup}
          onKeyDown={(e) => {
            // The popover closes itself on Escape; the keyboard goes back to the button that opened it.
            if (e.key === "Escape") button.current?.focus();
          }}
        >
          <input
            className="input"
            autoFocus
            placeholder="Find column"
            aria-label="Find column"
            value={find}
            onChange={(e) => setFind(e.target.value)}
          />
          <div className="picker-actions">
            <button type="button" className="link" onClick={() => onChange(undefined)}>
              Select all
            </button>
            <button type="button" className="link" onClick={() => onChange([])}>
              Select none
            </button>
          </div>
          {shown.length === 0 ? (
            <p className="muted">No columns match.</p>
          ) : (
            <ul className="picker-list">
              {shown.map((c) => (
                <li key={c.name}>
                  <label className="check">
                    <input
                      type="checkbox"
                      checked={value === undefined || value.includes(c.name)}
                      onChange={() => onChange(togglePicked(value, columns, c.name))}
                    />
                    <span>{c.label || c.name}</span>
                    <span className="muted picker-type">{typeLabel(c.type)}</span>
                  </label>
                </li>
              ))}
            </ul>
          )}
        </div>
      </Popover>
      {chips.labels.length > 0 && (
        <div className="picker-chips">
          {chips.labels.map((l) => (
            <span key={l} className="chip">
              {l}
            </span>
          ))}
          {chips.more && <span className="muted">{chips.more}</span>}
        </div>
      )}
      {empty && !optional && (
        <span className="field-error" role="alert">
          Choose at least one column.
        </span>
      )}
    </div>
  );
}
