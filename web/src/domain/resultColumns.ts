// How a command's result names and shows the columns the command itself made. STRATIFY, SUMMARIZE
// and CLASSIFY name theirs in capitals (STRATUM, LOWER_BOUND, COUNT, Amount_SUM), where the other
// results read as words ("Lower Bound" in BENFORD, "Opening Balance" in COMPUTE): so those names are
// shown as words too. A stratum's bounds are computed in binary floating point (128.1875, or
// 0.30000000000000004), so they are shown at the scale of the field that was stratified; and a
// loan's term and rate are plain numbers ("12 months", not "12.00").
import { type ColumnModel, titleCase } from "./columns";
import { resultCommandLine, resultCommandWord } from "./commandWords";

const OWN_NAMES: Record<string, Record<string, string>> = {
  STRATIFY: { STRATUM: "Stratum", LOWER_BOUND: "Lower Bound", UPPER_BOUND: "Upper Bound", COUNT: "Count" },
  SUMMARIZE: { COUNT: "Count" },
  SUMMARISE: { COUNT: "Count" },
  CLASSIFY: { COUNT: "Count" },
};
/** What the commands append to a field's name for its subtotal statistics. */
const SUFFIXES: Record<string, string> = { SUM: "Sum", MIN: "Min", MAX: "Max", AVG: "Average" };
const SUFFIXED = /^(.+)_(SUM|MIN|MAX|AVG)$/;

function ownLabel(verb: string, name: string): string | undefined {
  const own = OWN_NAMES[verb];
  if (!own) return undefined;
  if (own[name]) return own[name];
  const suffixed = verb === "CLASSIFY" ? null : SUFFIXED.exec(name);
  return suffixed ? `${titleCase(suffixed[1])} ${SUFFIXES[suffixed[2]]}` : undefined;
}

/** The field STRATIFY stratified, as written after STRATIFY [ON]. */
function stratifiedField(line: string): string | undefined {
  const m = /^STRATIFY\s+(?:ON\s+)?(\[[^\]]*\]|"[^"]*"|\S+)/i.exec(line);
  return m ? m[1].replace(/^\[(.*)\]$/, "$1").replace(/^"(.*)"$/, "$1") : undefined;
}

const decimalsOf = (text: string) => text.split(".")[1]?.length ?? 0;

/**
 * The scale of the stratified field: that of its own sum, which the result holds when no other field
 * was subtotalled; else the scale MINIMUM and MAXIMUM were written at (the operation writes them at
 * the field's scale).
 */
function stratifiedScale(line: string, columns: ColumnModel[]): number | undefined {
  const field = stratifiedField(line);
  const sum = field && columns.find((c) => c.name.toLowerCase() === `${field}_sum`.toLowerCase());
  if (sum) {
    if (sum.type === "integer") return 0;
    if (sum.type === "decimal" || sum.type === "currency") return sum.format?.decimals ?? 2;
  }
  const bounds = [...line.matchAll(/\b(?:MINIMUM|MAXIMUM)\s+(-?\d+(?:\.\d+)?)\b/gi)].map((m) => m[1]);
  return bounds.length > 0 ? Math.max(...bounds.map(decimalsOf)) : undefined;
}

/** The columns of a result as the grid and the panels show them, after the command that made it. */
export function commandResultColumns(columns: ColumnModel[], command: string | undefined): ColumnModel[] {
  const line = resultCommandLine(command);
  const verb = resultCommandWord(command);
  if (!OWN_NAMES[verb] && verb !== "COMPUTE") return columns;
  const scale = verb === "STRATIFY" ? stratifiedScale(line, columns) : undefined;
  return columns.map((c) => {
    let shown = c;
    const label = ownLabel(verb, c.name);
    if (label) shown = { ...shown, label };
    if (scale !== undefined && (c.name === "LOWER_BOUND" || c.name === "UPPER_BOUND")) {
      shown = { ...shown, type: "decimal", format: { ...shown.format, decimals: scale } };
    }
    if (verb === "COMPUTE" && (c.name === "Months" || c.name === "Rate %") && c.type === "decimal") {
      shown = { ...shown, format: { ...shown.format, decimals: 2, minDecimals: 0 } };
    }
    return shown;
  });
}
