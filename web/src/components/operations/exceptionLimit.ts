// Lists of exceptions that stop at a limit: SEQUENCE lists at most its ERRORLIMIT (10 by default),
// and a result cut there says so rather than pass for the whole list.
import { formatCount } from "../../domain/format";

/**
 * SEQUENCE lists at most its error limit (ERRORLIMIT, else 10) of exceptions; the result's tab keeps
 * the limit so that a list cut there can say so.
 */
export function exceptionLimitOf(output: { command: string; input: string }): { exceptionLimit?: number } {
  const line = output.input.trim();
  if (!/^SEQUENCE\b/i.test(line) && output.command.toUpperCase() !== "SEQUENCE") return {};
  const limit = /\bERRORLIMIT\s+(\d+)/i.exec(line);
  return { exceptionLimit: limit ? Number(limit[1]) : 10 };
}

/** The row count, or, for a list of exceptions that stopped at its limit, that it did. */
export function rowsText(rows: number, exceptionLimit: unknown): string {
  if (typeof exceptionLimit === "number" && rows >= exceptionLimit)
    return `first ${formatCount(rows, "exception")}; the limit was reached`;
  return formatCount(rows, "row");
}
