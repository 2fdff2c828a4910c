// Texts of the profile cards.
import { formatFixed, formatInteger } from "../../domain/format";

/** A sum abbreviated: millions with one decimal and "M", thousands with none and "k". */
export function abbreviate(n: number): string {
  const a = Math.abs(n);
  if (a >= 1_000_000) return `${formatFixed(n / 1_000_000, 1)}M`;
  if (a >= 1_000) return `${formatFixed(n / 1_000, 0)}k`;
  return formatFixed(n, 0);
}

export const countText = (n: unknown) => (typeof n === "number" ? formatInteger(n) : "—");
export const measureText = (n: unknown) => (typeof n === "number" ? formatFixed(n, 2) : "—");

/** Bar labels longer than 16 characters are cut to 15 and an ellipsis. */
export const barLabel = (v: string) => (v.length > 16 ? `${v.slice(0, 15)}…` : v);

export const CHART_COLOURS = ["#2f6fdf", "#10b981", "#f59e0b", "#a855f7", "#f43f5e"];
export const chartColour = (card: number, bar = 0) => CHART_COLOURS[(card + bar) % CHART_COLOURS.length];
