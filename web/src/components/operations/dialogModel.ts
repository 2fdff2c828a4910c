// The operation dialog's texts that depend only on its state: phases, badge, input line, clock and
// result titles.
import { formatInteger } from "../../domain/format";

export const PHASES = [
  "configure",
  "validating",
  "submitting",
  "running",
  "completed",
  "failed",
  "cancelled",
] as const;
export type Phase = (typeof PHASES)[number];

export const isFinished = (p: Phase) => p === "completed" || p === "failed" || p === "cancelled";
export const isBusy = (p: Phase) => p === "validating" || p === "submitting";

/** The status badge's text, or none while configuring. */
export function phaseBadge(phase: Phase): string | undefined {
  if (phase === "configure") return undefined;
  if (isBusy(phase)) return "queued";
  return phase === "running" ? "processing" : phase;
}

export function inputLine(inputs: readonly ({ name: string; rowCount?: number } | undefined)[]): string {
  const known = inputs.filter((t): t is { name: string; rowCount?: number } => t !== undefined);
  if (known.length === 0) return "Input: No input selected";
  const rows = (t: { rowCount?: number }) => (t.rowCount === undefined ? "?" : formatInteger(t.rowCount));
  if (known.length === 1) return `Input: ${known[0].name} (${rows(known[0])} rows)`;
  return `Input: ${known.map((t) => `${t.name} (${rows(t)})`).join(" + ")}`;
}

/** Minutes and seconds, as m:ss. */
export function clock(ms: number): string {
  const s = Math.max(0, Math.floor(ms / 1000));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, "0")}`;
}

/** "processed / total rows" once the job knows its total. */
export function progressText(
  progress: { processed?: number; total?: number } | undefined,
): string | undefined {
  if (!progress || progress.total === undefined) return undefined;
  return `${formatInteger(progress.processed ?? 0)} / ${formatInteger(progress.total)} rows`;
}

const WORDS: Record<string, string> = { DUPLICATES: "Duplicates", GAPS: "Gaps" };

/** A result tab's name for one output of a run with several: its command word and its ON column. */
export function previewTitle(output: { command: string; input: string }): string {
  const word = (
    output.command.trim().split(/\s+/)[0] ||
    output.input.trim().split(/\s+/)[0] ||
    ""
  ).toUpperCase();
  let title: string;
  if (word === "SEQUENCE") title = /\bORDER\b/i.test(output.input) ? "Suspicious date order" : "Out of order";
  else title = WORDS[word] ?? word.charAt(0) + word.slice(1).toLowerCase();
  const on = /\bON\s+(\[[^\]]*\]|\S+)/i.exec(output.input);
  return on ? `${title} on ${on[1].replace(/^\[|\]$/g, "")}` : title;
}
