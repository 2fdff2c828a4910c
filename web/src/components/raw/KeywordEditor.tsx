// A plain text area drawn over a highlighted copy of its own text, with keyword upper-casing and
// completion from the command language's dictionary.
import { useTheme } from "next-themes";
import { type KeyboardEvent, useEffect, useLayoutEffect, useRef, useState } from "react";
import {
  acceptCompletion,
  autoUpperCase,
  CATEGORY_COLOURS,
  type Completion,
  completionKey,
  completionsAt,
  EDITOR_COLOURS,
  highlightLine,
} from "../../domain/keywords";

const LIST_HEIGHT = 224;

export function KeywordEditor({
  value,
  onChange,
  placeholder,
  disabled,
  label,
}: {
  value: string;
  onChange: (text: string) => void;
  placeholder?: string;
  disabled?: boolean;
  label: string;
}) {
  const { resolvedTheme } = useTheme();
  const theme = resolvedTheme === "dark" ? "dark" : "light";
  const colours = EDITOR_COLOURS[theme];
  const area = useRef<HTMLTextAreaElement>(null);
  const overlay = useRef<HTMLPreElement>(null);
  const [completion, setCompletion] = useState<(Completion & { index: number; moved: boolean }) | null>(null);
  const [pendingCaret, setPendingCaret] = useState<number | null>(null);
  const [position, setPosition] = useState<{ left: number; top: number; above: boolean } | null>(null);

  useLayoutEffect(() => {
    if (pendingCaret === null || !area.current) return;
    area.current.selectionStart = area.current.selectionEnd = pendingCaret;
    setPendingCaret(null);
  }, [pendingCaret, value]);

  // The list is placed in the editor's own box, under the caret's line (or above it when the window
  // has no room below), so it stays at the caret wherever the editor is drawn.
  const place = () => {
    const el = area.current;
    if (!el) return;
    const style = getComputedStyle(el);
    const lineHeight = parseFloat(style.lineHeight) || 18;
    const before = el.value.slice(0, el.selectionStart);
    const line = before.split("\n").length - 1;
    const column = before.length - before.lastIndexOf("\n") - 1;
    const ctx = document.createElement("canvas").getContext("2d");
    let charWidth = 8;
    if (ctx) {
      ctx.font = `${style.fontStyle} ${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
      charWidth = ctx.measureText("M").width;
    }
    const top = el.offsetTop + parseFloat(style.paddingTop) + (line + 1) * lineHeight - el.scrollTop;
    const left = el.offsetLeft + parseFloat(style.paddingLeft) + column * charWidth - el.scrollLeft;
    const onScreen = el.getBoundingClientRect().top - el.offsetTop + top;
    const above = window.innerHeight - onScreen < LIST_HEIGHT && onScreen - lineHeight > LIST_HEIGHT;
    setPosition({ left, top: above ? top - lineHeight : top, above });
  };
  const open = completion !== null;
  useEffect(() => {
    if (!open) return;
    const follow = () => place();
    window.addEventListener("resize", follow);
    return () => window.removeEventListener("resize", follow);
  }, [open]);

  const change = (raw: string, caret: number) => {
    const text = autoUpperCase(raw, caret);
    onChange(text);
    const c = completionsAt(text, caret);
    setCompletion(c ? { ...c, index: 0, moved: false } : null);
    if (text !== raw) setPendingCaret(caret);
    requestAnimationFrame(place);
  };

  const accept = (word: string) => {
    if (!completion) return;
    const next = acceptCompletion(value, completion, word);
    onChange(next.text);
    setPendingCaret(next.caret);
    setCompletion(null);
  };

  const onKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (!completion) return;
    const r = completionKey(e.key, {
      index: completion.index,
      count: completion.items.length,
      moved: completion.moved,
    });
    if (r.action === "none") return;
    if (r.action === "move") {
      e.preventDefault();
      setCompletion({ ...completion, index: r.index, moved: true });
    } else if (r.action === "accept") {
      e.preventDefault();
      accept(completion.items[completion.index].word);
    } else {
      // Closing on Enter lets the key through, so it still starts a new line.
      if (e.key === "Escape") e.preventDefault();
      setCompletion(null);
    }
  };

  const sync = () => {
    if (overlay.current && area.current) {
      overlay.current.scrollTop = area.current.scrollTop;
      overlay.current.scrollLeft = area.current.scrollLeft;
    }
    if (completion) place();
  };

  return (
    <div className="keyword-editor" style={{ color: colours.text }}>
      <pre ref={overlay} className="keyword-overlay" aria-hidden>
        {value.split("\n").map((line, i) => (
          <div key={i}>
            {line === "" ? "\u200b" : null}
            {highlightLine(line).map((p, j) => (
              <span
                key={j}
                className={p.kind === "keyword" ? "kw" : undefined}
                style={{
                  color:
                    p.kind === "keyword"
                      ? CATEGORY_COLOURS[p.category ?? "misc"][theme]
                      : p.kind === "string"
                        ? colours.string
                        : p.kind === "number"
                          ? colours.number
                          : colours.text,
                }}
              >
                {p.text}
              </span>
            ))}
          </div>
        ))}
      </pre>
      <textarea
        ref={area}
        className="keyword-input"
        aria-label={label}
        value={value}
        placeholder={placeholder}
        disabled={disabled}
        spellCheck={false}
        autoComplete="off"
        autoCorrect="off"
        autoCapitalize="off"
        style={{ caretColor: colours.caret }}
        aria-expanded={open}
        aria-autocomplete="list"
        onChange={(e) => change(e.target.value, e.target.selectionStart)}
        onKeyDown={onKeyDown}
        onKeyUp={() => completion && place()}
        onClick={() => completion && place()}
        onScroll={sync}
        onBlur={() => setCompletion(null)}
      />
      {completion && position && (
        <ul
          className="completion-list"
          role="listbox"
          aria-label="Keywords"
          data-placement={position.above ? "above" : "below"}
          style={{ left: position.left, top: position.top }}
        >
          {completion.items.map((k, i) => (
            <li
              key={k.word}
              role="option"
              aria-selected={i === completion.index}
              title={k.description}
              className={i === completion.index ? "active" : undefined}
              onMouseDown={(e) => {
                e.preventDefault();
                accept(k.word);
              }}
            >
              <strong style={{ color: CATEGORY_COLOURS[k.category][theme] }}>{k.word}</strong>
              <span className="muted">{k.description}</span>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
