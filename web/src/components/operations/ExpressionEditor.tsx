// A one-line expression field that suggests column names and functions as the user types.
import {
  forwardRef,
  type KeyboardEvent,
  type SyntheticEvent,
  useImperativeHandle,
  useRef,
  useState,
} from "react";
import type { ColumnModel } from "../../domain/columns";
import { applySuggestion, expressionSuggestions, insertAtCursor, type Suggestion } from "./expression";

export interface ExpressionEditorHandle {
  /** Puts text at the cursor (or at the end when the field was never focused). */
  insert(text: string): void;
}

interface Props {
  label: string;
  value: string;
  onChange(value: string): void;
  columns: ColumnModel[];
  placeholder?: string;
  disabled?: boolean;
  onFocus?(): void;
}

export const ExpressionEditor = forwardRef<ExpressionEditorHandle, Props>(function ExpressionEditor(
  { label, value, onChange, columns, placeholder, disabled, onFocus },
  ref,
) {
  const input = useRef<HTMLInputElement>(null);
  const cursor = useRef<number | null>(null);
  const [list, setList] = useState<{ suggestions: Suggestion[]; start: number; at: number }>({
    suggestions: [],
    start: 0,
    at: 0,
  });
  const [highlight, setHighlight] = useState(0);

  const recompute = (text: string, el: HTMLInputElement) => {
    const at = el.selectionStart ?? text.length;
    cursor.current = at;
    const r = expressionSuggestions(text, at, columns, (el.selectionEnd ?? at) !== at);
    setList({ ...r, at });
    setHighlight(0);
  };
  const place = (next: { text: string; cursor: number }) => {
    onChange(next.text);
    cursor.current = next.cursor;
    setList({ suggestions: [], start: 0, at: 0 });
    requestAnimationFrame(() => {
      input.current?.focus();
      input.current?.setSelectionRange(next.cursor, next.cursor);
    });
  };
  useImperativeHandle(ref, () => ({
    insert: (text) => place(insertAtCursor(value, cursor.current ?? value.length, text)),
  }));
  const choose = (s: Suggestion) => place(applySuggestion(value, list.at, list.start, s.insert));
  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (list.suggestions.length === 0) return;
    if (e.key === "ArrowDown" || e.key === "ArrowUp") {
      e.preventDefault();
      const n = list.suggestions.length;
      setHighlight((h) => (h + (e.key === "ArrowDown" ? 1 : n - 1)) % n);
    } else if (e.key === "Enter" || e.key === "Tab") {
      e.preventDefault();
      choose(list.suggestions[highlight]);
    } else if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      setList({ suggestions: [], start: 0, at: 0 });
    }
  };
  const onCursor = (e: SyntheticEvent<HTMLInputElement>) => recompute(e.currentTarget.value, e.currentTarget);
  return (
    <label className="field expression-editor">
      <span className="field-label">{label}</span>
      <input
        ref={input}
        className="input mono"
        value={value}
        placeholder={placeholder}
        disabled={disabled}
        spellCheck={false}
        autoComplete="off"
        aria-autocomplete="list"
        aria-expanded={list.suggestions.length > 0}
        onChange={(e) => {
          onChange(e.target.value);
          recompute(e.target.value, e.target);
        }}
        onClick={onCursor}
        onKeyUp={(e) => {
          if (e.key === "ArrowLeft" || e.key === "ArrowRight" || e.key === "Home" || e.key === "End")
            onCursor(e);
        }}
        onKeyDown={onKeyDown}
        onFocus={onFocus}
        onBlur={() => setTimeout(() => setList({ suggestions: [], start: 0, at: 0 }), 150)}
      />
      {list.suggestions.length > 0 && (
        <ul className="suggestions" role="listbox" aria-label="Suggestions">
          {list.suggestions.map((s, i) => (
            <li
              key={`${s.insert}-${i}`}
              role="option"
              aria-selected={i === highlight}
              className={i === highlight ? "active" : undefined}
              onMouseDown={(e) => {
                e.preventDefault();
                choose(s);
              }}
            >
              <span className="mono">{s.label}</span> <span className="muted">{s.detail}</span>
            </li>
          ))}
        </ul>
      )}
    </label>
  );
});
