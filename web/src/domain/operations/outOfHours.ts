// Out-of-week postings command text, summary and checks. Placeholder until the form lands.
import type { InputTable, OutOfHoursConfig } from "./types";

/**
 * The command lines without the OPEN line and without the output target (the caller adds both);
 * undefined when no test can be written.
 */
export function outOfHoursText(_config: OutOfHoursConfig, _table?: InputTable): string | undefined {
  return undefined;
}

/** The summary after "Out-of-week: ", e.g. "weekends (Sun, Sat)". */
export function outOfHoursSummary(_config: OutOfHoursConfig): string {
  return "";
}

/** Validation messages of the configuration. */
export function outOfHoursIssues(_config: OutOfHoursConfig): string[] {
  return [];
}
