// One registry of the commands that the palette lists and keys trigger; screens add theirs while
// they are shown.

export const COMMAND_GROUPS = [
  { id: "actions", label: "Actions" },
  { id: "navigate", label: "Navigate" },
  { id: "tabs", label: "Tabs" },
  { id: "view", label: "View" },
  { id: "debug", label: "Debug" },
] as const;
export type CommandGroup = (typeof COMMAND_GROUPS)[number]["id"];

export interface Command {
  id: string;
  title: string;
  group: CommandGroup;
  shortcut?: string;
  when?: () => boolean;
  disabled?: boolean;
  disabledReason?: string;
  keywords?: string[];
  hidden?: boolean;
  icon?: unknown;
  run: () => void;
}

export const DEFAULT_SHORTCUTS: Record<string, string> = {
  "palette.open": "mod+k",
  "import.open": "mod+i",
  "operation.extract": "mod+e",
  "operation.join": "mod+j",
  "operation.statistics": "mod+shift+s",
  "tessra.runRaw": "mod+shift+e",
  "table.focusSearch": "mod+f",
  "view.toggleSidebar": "mod+b",
  "view.toggleRightPanel": "mod+shift+b",
  "view.toggleHistory": "mod+h",
  "script.save": "mod+s",
  run: "mod+enter",
  "tabs.close": "mod+w",
  "tabs.next": "mod+shift+]",
  "tabs.prev": "mod+shift+[",
  ...Object.fromEntries(Array.from({ length: 9 }, (_, i) => [`tabs.${i + 1}`, `mod+${i + 1}`])),
};

export const effectiveShortcut = (c: Command): string | undefined => c.shortcut ?? DEFAULT_SHORTCUTS[c.id];
const available = (c: Command) => !c.disabled && (c.when ? c.when() : true);

export interface Shortcut {
  key: string;
  mod: boolean;
  shift: boolean;
  alt: boolean;
}

export function parseShortcut(text: string): Shortcut {
  const parts = text
    .toLowerCase()
    .split("+")
    .map((p) => p.trim());
  // "mod+shift++" names the plus key: an empty last part after a "+" is the key itself.
  let key = parts.pop() ?? "";
  if (key === "" && parts.length > 0 && parts[parts.length - 1] === "") {
    parts.pop();
    key = "+";
  }
  if (key === "esc") key = "escape";
  return { key, mod: parts.includes("mod"), shift: parts.includes("shift"), alt: parts.includes("alt") };
}

function codeName(key: string): string | undefined {
  const named: Record<string, string> = {
    "]": "bracketright",
    "[": "bracketleft",
    ",": "comma",
    ".": "period",
    "/": "slash",
  };
  if (key in named) return named[key];
  if (/^[a-z]$/.test(key)) return `key${key}`;
  if (/^[0-9]$/.test(key)) return `digit${key}`;
  return undefined;
}

export interface KeyLike {
  key: string;
  code?: string;
  metaKey: boolean;
  ctrlKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
}

export function matchesShortcut(s: Shortcut, e: KeyLike, apple: boolean): boolean {
  const mod = apple ? e.metaKey : e.ctrlKey;
  if (mod !== s.mod || e.shiftKey !== s.shift || e.altKey !== s.alt) return false;
  if (e.key.toLowerCase() === s.key) return true;
  const code = codeName(s.key);
  return code !== undefined && (e.code ?? "").toLowerCase() === code;
}

export function isApplePlatform(): boolean {
  if (typeof navigator === "undefined") return false;
  return /mac|iphone|ipad/i.test(navigator.platform || navigator.userAgent);
}

const KEY_NAMES: Record<string, string> = {
  enter: "⏎",
  escape: "⎋",
  backspace: "⌫",
  delete: "⌦",
  up: "↑",
  arrowup: "↑",
  down: "↓",
  arrowdown: "↓",
  left: "←",
  arrowleft: "←",
  right: "→",
  arrowright: "→",
};

export function formatShortcut(text: string, apple = isApplePlatform()): string {
  const s = parseShortcut(text);
  const key =
    KEY_NAMES[s.key] ?? (s.key.length === 1 ? s.key.toUpperCase() : s.key[0].toUpperCase() + s.key.slice(1));
  if (apple) return `${s.mod ? "⌘" : ""}${s.alt ? "⌥" : ""}${s.shift ? "⇧" : ""}${key}`;
  return [s.mod && "Ctrl", s.alt && "Alt", s.shift && "Shift", key].filter(Boolean).join("+");
}

export function isTypingTarget(target: EventTarget | null): boolean {
  if (typeof target !== "object" || target === null) return false;
  const el = target as { tagName?: string; isContentEditable?: boolean };
  const tag = (el.tagName ?? "").toLowerCase();
  return tag === "input" || tag === "textarea" || tag === "select" || el.isContentEditable === true;
}

export class Registry {
  private sources = new Map<string, Command[]>();
  private merged: Command[] = [];
  private listeners = new Set<() => void>();

  register(source: string, commands: Command[]): () => void {
    this.sources.set(source, commands);
    this.remerge();
    return () => {
      if (this.sources.get(source) !== commands) return;
      this.sources.delete(source);
      this.remerge();
    };
  }

  list(): Command[] {
    return this.merged;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  run(id: string): boolean {
    const c = this.merged.find((x) => x.id === id);
    if (!c || !available(c)) return false;
    c.run();
    return true;
  }

  /** The global key handler: runs the first command whose shortcut the key press matches. */
  handleKey(
    e: KeyLike & {
      defaultPrevented?: boolean;
      isComposing?: boolean;
      target?: EventTarget | null;
      preventDefault(): void;
    },
    apple = isApplePlatform(),
  ): boolean {
    if (e.defaultPrevented || e.isComposing) return false;
    const typing = isTypingTarget(e.target ?? null);
    for (const c of this.merged) {
      const text = effectiveShortcut(c);
      if (!text) continue;
      const s = parseShortcut(text);
      if (typing && !s.mod) continue;
      if (matchesShortcut(s, e, apple) && available(c)) {
        e.preventDefault();
        c.run();
        return true;
      }
    }
    return false;
  }

  private remerge() {
    // A Map keeps the order in which each id was first seen; a later definition replaces the
    // value but keeps that place.
    const byId = new Map<string, Command>();
    for (const list of this.sources.values()) for (const c of list) byId.set(c.id, c);
    const next = [...byId.values()];
    const same = next.length === this.merged.length && next.every((c, i) => c === this.merged[i]);
    this.merged = next;
    if (!same) for (const l of this.listeners) l();
  }
}

export const CommandRegistry = new Registry();
