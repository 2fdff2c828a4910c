// The command language's words as the back end's keyword table holds them (printed into
// language.generated.ts at build time), and the one reader of a result's command text.
import { COMMAND_WORDS, EXPRESSION_WORDS, KEYWORDS } from "./language.generated";

/** Every word the command language reads as a keyword or an expression word, upper-cased. */
export const LANGUAGE_WORDS: ReadonlySet<string> = new Set([...KEYWORDS, ...EXPRESSION_WORDS]);

/** The words that begin a command, every spelling of each. */
export const COMMAND_STARTS: ReadonlySet<string> = new Set(COMMAND_WORDS);

/** The line of a result's command text that made it: the first that is not an OPEN line. */
export function resultCommandLine(command: string | undefined): string {
  if (!command) return "";
  const lines = command
    .split(/\r?\n/)
    .map((l) => l.trim())
    .filter((l) => l !== "");
  return (lines[0] && /^open\b/i.test(lines[0]) ? lines[1] : lines[0]) ?? "";
}

/** That line's command word, upper-cased ("" when there is none). */
export const resultCommandWord = (command: string | undefined): string =>
  (resultCommandLine(command).split(/\s+/)[0] ?? "").toUpperCase();
