// The raw editor's dictionary: highlighting, upper-casing and completion of the command language's
// words. The language's words come from the back end's keyword table (printed at build time); this
// module adds to each its colour category and the short description the completion list shows.
import { LANGUAGE_WORDS } from "./commandWords";

export type KeywordCategory =
  "command" | "logic" | "sort" | "agg" | "table" | "field" | "fuzzy" | "sample" | "type" | "output" | "misc";

type Annotation = readonly [category: KeywordCategory, description: string];

/**
 * The category and description of every word of the dictionary, in the order completion offers
 * them: first the editor's own 142 words (a few of them, such as GROUP, BY or DATE, are names the
 * command reader has for its tokens or reads as plain names; the editor still marks and completes
 * them), then the rest of the language's words. A test holds the keys to exactly those two sets.
 */
const WORDS: Record<string, Annotation> = {
  OPEN: ["command", "Open a table"],
  EXTRACT: ["command", "Extract rows to a new table"],
  RECORD: ["command", "Whole records"],
  IF: ["logic", "Filter condition"],
  TO: ["table", "Destination table"],
  FROM: ["table", "Source of the values"],
  SORT: ["command", "Sort rows"],
  BY: ["sort", "Sort or group by"],
  GROUP: ["command", "Group of commands"],
  SUM: ["agg", "Sum of values"],
  COUNT: ["agg", "Count records"],
  AVG: ["agg", "Average of values"],
  MIN: ["agg", "Smallest value"],
  MAX: ["agg", "Largest value"],
  BOUNDS: ["misc", "Show the bounds of each digit"],
  LEADING: ["misc", "Number of leading digits"],
  TOTAL: ["command", "Total numeric fields"],
  STATISTICS: ["command", "Descriptive statistics"],
  DUPLICATES: ["command", "Find duplicate records"],
  GAPS: ["command", "Find gaps in a sequence"],
  FUZZYDUP: ["command", "Find near-duplicate values"],
  BENFORD: ["command", "Benford's law test"],
  LOCATE: ["command", "Find the first matching record"],
  STD: ["agg", "Standard deviation"],
  MODMEDQ: ["agg", "Mode, median and quartiles"],
  SUMMARIZE: ["command", "Group and subtotal"],
  VERIFY: ["command", "Check field contents"],
  FILTER: ["command", "Filter rows"],
  AGE: ["command", "Age by date"],
  CLASSIFY: ["command", "Count and total by value"],
  STRATIFY: ["command", "Count and total by numeric band"],
  COMPUTE: ["command", "Calculate loan interest (straight line / reducing balance)"],
  PRINCIPAL: ["misc", "Loan amount: a field or number"],
  RATE: ["misc", "Annual interest rate in percent (18 = 18%)"],
  TERM: ["misc", "Loan length, in the UNIT given"],
  UNIT: ["misc", "MONTHS (default) or YEARS"],
  METHOD: ["misc", "STRAIGHT, REDUCING or BOTH (default)"],
  SCHEDULE: ["misc", "Month-by-month repayment plan instead of the summary"],
  CALCULATE: ["command", 'Calculate expressions: CALCULATE 4.70 * 18.50 AS "Result"'],
  DEFINE: ["command", "Define a field: DEFINE FIELD name COMPUTED expression"],
  FIELD: ["field", "The field DEFINE creates"],
  COMPUTED: ["field", "The expression that works out the new field for every record"],
  SEQUENCE: ["command", "Check the order of records"],
  CROSSTAB: ["command", "Cross-tabulate two fields"],
  FORMAT: ["command", "Table format"],
  MERGE: ["command", "Merge sorted tables"],
  JOIN: ["command", "Join two tables"],
  FUZZYJOIN: ["command", "Join on near matches"],
  ISOLATE: ["command", "Isolate records"],
  APPEND: ["command", "Append tables"],
  INDEX: ["command", "Index a table"],
  RELATION: ["command", "Relate tables"],
  SAMPLE: ["command", "Draw a sample"],
  POPULATION: ["sample", "Population size"],
  RANDOM: ["sample", "Random seed"],
  PKEY: ["sample", "Primary key"],
  SUBSAMPLE: ["sample", "Sample within a record"],
  NOREPLACEMENT: ["sample", "Sample without replacement"],
  SKEY: ["sample", "Secondary key"],
  DICE: ["sample", "Dice coefficient"],
  PERCENT: ["sample", "Percentage"],
  FREE: ["sample", "Free-form"],
  MERSENNETWISTER: ["sample", "Mersenne Twister generator"],
  ADDGROUP: ["command", "Add the group number"],
  FIELDS: ["field", "Fields to use"],
  COLUMNS: ["field", "Columns to use"],
  SUBTOTAL: ["command", "Fields to subtotal"],
  COMMONFIELDS: ["table", "Fields common to both tables"],
  KEY: ["field", "Key field"],
  ORDER: ["sort", "Order of the fields"],
  SOURCE_TABLE: ["table", "Add the source table's name"],
  OTHER: ["table", "Other fields to include"],
  UNMATCHED: ["table", "Keep unmatched records"],
  MANY: ["table", "Many-to-many matches"],
  PRIMARY: ["table", "Primary table"],
  SECONDARY: ["table", "Secondary table"],
  SECSORT: ["sort", "Secondary sort"],
  FIRSTMATCH: ["sort", "First match only"],
  PRESORT: ["sort", "Sort before running"],
  FUZZY: ["fuzzy", "Fuzzy matching"],
  LEVDISTANCE: ["fuzzy", "Levenshtein distance"],
  DIFFPCT: ["fuzzy", "Difference in percent"],
  RESULTSIZE: ["fuzzy", "Largest result size"],
  NGRAM: ["fuzzy", "N-gram similarity"],
  DISTANCE: ["fuzzy", "Edit distance"],
  EXACT: ["fuzzy", "Exact matching"],
  MAXIMUM: ["agg", "Largest value"],
  MINIMUM: ["agg", "Smallest value"],
  STDEV: ["agg", "Standard deviation"],
  CPERCENT: ["agg", "Cumulative percentage"],
  ERRORLIMIT: ["agg", "Largest number of errors"],
  INTERVALS: ["type", "Intervals or bands"],
  INTERVAL: ["type", "Interval width"],
  CUTOFF: ["type", "Cut-off date"],
  BUFFERLENGTH: ["type", "Buffer length"],
  SKIP: ["output", "Records to skip"],
  ASCHAR: ["type", "As characters"],
  ALLCHAR: ["type", "All characters"],
  UNFORMATTED: ["type", "Without formatting"],
  DISPLAY: ["command", "Show the table's contents"],
  SCREEN: ["output", "Show on screen"],
  PRINT: ["output", "Print the output"],
  GRAPH: ["output", "Draw a graph"],
  LOCAL: ["output", "Local output"],
  SUPPRESS: ["output", "Suppress output"],
  VERSION: ["output", "Version"],
  HISTORY: ["output", "Command history"],
  VARIABLES: ["output", "Script variables"],
  WHILE: ["logic", "Process while the test holds"],
  FIRST: ["output", "First records"],
  NEXT: ["output", "Next records"],
  EOF: ["output", "End of file"],
  ON: ["table", "Fields to work on"],
  WITH: ["table", "Fields to include"],
  DBASE: ["type", "dBASE format"],
  CRLF: ["type", "Line breaks"],
  FIXED: ["type", "Fixed width"],
  CELL: ["type", "Cell"],
  COMMA: ["type", "Comma separated"],
  NUMBERKW: ["type", "How many highest and lowest values to list"],
  STRINGLITERAL: ["type", "String literal"],
  TEXT: ["type", "Text type"],
  NUMBER: ["type", "How many highest and lowest values to list (as NUMBERKW)"],
  DATE: ["type", "Date type"],
  BOOLEAN: ["type", "Boolean type"],
  AND: ["logic", "Logical AND"],
  OR: ["logic", "Logical OR"],
  NOT: ["logic", "Logical NOT"],
  ASC: ["sort", "Ascending"],
  DESC: ["sort", "Descending"],
  AS: ["logic", "Name for the output"],
  ALL: ["logic", "All fields or records"],
  ANY: ["logic", "Any of the values"],
  IN: ["logic", "One of a list"],
  GREATERTHAN: ["logic", "Greater than"],
  GREATERTHANOREQUAL: ["logic", "Greater than or equal"],
  LESSTHAN: ["logic", "Less than"],
  LESSTHANOREQUAL: ["logic", "Less than or equal"],
  EQUAL: ["logic", "Equal"],
  NOTEQUAL: ["logic", "Not equal"],
  NEWLINE: ["output", "New line"],
  INTERVALLIST: ["type", "List of intervals"],
  // The language's further words.
  LIST: ["command", "Extract rows to a new table (as EXTRACT)"],
  AVERAGE: ["agg", "Average of values (as AVG)"],
  FUZZY_DUP: ["command", "Find near-duplicate values (as FUZZYDUP)"],
  HEADER: ["output", "Heading text (read, not shown)"],
  FOOTER: ["output", "Footing text (read, not shown)"],
  NULLCOUNT: ["agg", "Count of empty values"],
  NULL_COUNT: ["agg", "Count of empty values (as NULLCOUNT)"],
  DISTINCTCOUNT: ["agg", "Count of distinct values"],
  DISTINCT_COUNT: ["agg", "Count of distinct values (as DISTINCTCOUNT)"],
  VARIANCE: ["agg", "Variance of values"],
  VAR: ["agg", "Variance of values (as VARIANCE)"],
  NUMBERS: ["agg", "How many highest and lowest values to list"],
  SUMMARISE: ["command", "Group and subtotal (as SUMMARIZE)"],
  STRAIGHT: ["misc", "Straight-line (flat interest) loan"],
  FLAT: ["misc", "Straight-line (flat interest) loan (as STRAIGHT)"],
  REDUCING: ["misc", "Reducing-balance loan"],
  DECLINING: ["misc", "Reducing-balance loan (as REDUCING)"],
  BOTH: ["misc", "Both loan methods side by side"],
  COMPARE: ["misc", "Both loan methods side by side (as BOTH)"],
  MONTHS: ["misc", "A term in months; a GAPS period of a month"],
  MONTH: ["misc", "A term in months; a GAPS period of a month (as MONTHS)"],
  YEARS: ["misc", "A term in years; a GAPS period of a year"],
  YEAR: ["misc", "A term in years; a GAPS period of a year (as YEARS)"],
  CROSS_TAB: ["command", "Cross-tabulate two fields (as CROSSTAB)"],
  PIVOT: ["command", "Build a pivot table"],
  ROWS: ["field", "Fields that make the rows"],
  VALUES: ["agg", "Aggregates shown in the cells"],
  NOSUBTOTALS: ["output", "Leave out the subtotals"],
  NOGRANDTOTAL: ["output", "Leave out the grand totals"],
  NOGRANDTOTALS: ["output", "Leave out the grand totals (as NOGRANDTOTAL)"],
  TRANSPOSE: ["command", "Turn a table on its side"],
  FUZZY_JOIN: ["command", "Join on near matches (as FUZZYJOIN)"],
  FIRSTUSE: ["command", "First transaction after an account's activation"],
  CLUSTER: ["command", "Group records by k-means clustering"],
  KVALUE: ["misc", "Number of clusters"],
  ITERATIONS: ["misc", "Rounds of each clustering run"],
  INITIALIZATIONS: ["misc", "Clustering runs from fresh starts"],
  NOCENTER: ["misc", "Cluster the key values without centring them"],
  NOSCALE: ["misc", "Cluster the key values without scaling them"],
  SEED: ["sample", "Seed of the random starts"],
  CLEAN: ["command", "Tidy the text of fields"],
  REMOVE: ["type", "Text to delete from the fields"],
  TRIM: ["type", "Trim surrounding blanks"],
  NUMERIC: ["type", "Turn the cleaned text into a number"],
  AUGMENT: ["field", "Add cleaned copies beside the fields"],
  SOURCETABLE: ["table", "Add the source table's name"],
  MISSING: ["output", "List the missing values"],
  TRUE: ["logic", "The truth value true"],
  FALSE: ["logic", "The truth value false"],
  D: ["sort", "Descending (as DESC)"],
};

export interface Keyword {
  word: string;
  category: KeywordCategory;
  description: string;
}

export const KEYWORD_ANNOTATIONS: Readonly<Record<string, Annotation>> = WORDS;

/**
 * The dictionary in completion order. A word of the language the table above does not describe yet
 * is still highlighted and offered, after the others, under its own name.
 */
export const rawKeywords: Keyword[] = [
  ...Object.keys(WORDS),
  ...[...LANGUAGE_WORDS].filter((word) => !(word in WORDS)),
].map((word) => {
  const [category, description] = WORDS[word] ?? ["misc", word];
  return { word, category, description };
});

const byWord = new Map(rawKeywords.map((k) => [k.word, k]));
export const keywordOf = (word: string) => byWord.get(word.toUpperCase());

export const CATEGORY_COLOURS: Record<KeywordCategory, { light: string; dark: string }> = {
  command: { light: "#db2777", dark: "#f472b6" },
  logic: { light: "#2563eb", dark: "#60a5fa" },
  sort: { light: "#7c3aed", dark: "#a78bfa" },
  agg: { light: "#059669", dark: "#34d399" },
  table: { light: "#ea580c", dark: "#fb923c" },
  field: { light: "#d97706", dark: "#f59e0b" },
  fuzzy: { light: "#9333ea", dark: "#c084fc" },
  sample: { light: "#0891b2", dark: "#22d3ee" },
  type: { light: "#ca8a04", dark: "#fbbf24" },
  output: { light: "#475569", dark: "#94a3b8" },
  misc: { light: "#2563eb", dark: "#60a5fa" },
};

export const EDITOR_COLOURS = {
  light: { text: "#1f2937", caret: "#000000", string: "#ca8a04", number: "#059669" },
  dark: { text: "#e5e7eb", caret: "#ffffff", string: "#fbbf24", number: "#34d399" },
};

// ---- pieces of a line for highlighting -----------------------------------------------------------

export type Piece = {
  text: string;
  kind: "string" | "keyword" | "number" | "text";
  category?: KeywordCategory;
};

const IDENT = /^[A-Za-z_][A-Za-z0-9_]*$/;

export function highlightLine(line: string): Piece[] {
  const parts = line.split(/(\s+|[()",=<>])/).filter((p) => p !== "");
  // A string runs from its opening quote to the closing one, blanks and separators included.
  const pieces: Piece[] = [];
  for (let i = 0; i < parts.length; i++) {
    const p = parts[i];
    if (p === '"') {
      let text = p;
      while (++i < parts.length) {
        text += parts[i];
        if (parts[i] === '"') break;
      }
      pieces.push({ text, kind: "string" });
      continue;
    }
    const k = IDENT.test(p) ? keywordOf(p) : undefined;
    if (k) pieces.push({ text: p, kind: "keyword", category: k.category });
    else if (/^-?\d+(\.\d+)?$/.test(p)) pieces.push({ text: p, kind: "number" });
    else pieces.push({ text: p, kind: "text" });
  }
  return pieces;
}

// ---- upper-casing and completion -------------------------------------------------------------------

const DELIMITER = /[\s()",=<>;:|`'[\]{}!?/\\-]/;

/**
 * True when position `at` lies inside a quoted text or a bracketed field name of its line; nothing
 * there is a keyword, so it is never upper-cased or completed.
 */
export function insideLiteral(text: string, at: number): boolean {
  const lineStart = text.lastIndexOf("\n", at - 1) + 1;
  let closer: string | null = null;
  for (let i = lineStart; i < at; i++) {
    const c = text[i];
    if (closer) {
      if (c === closer) closer = null;
    } else if (c === '"' || c === "'") closer = c;
    else if (c === "[") closer = "]";
  }
  return closer !== null;
}

/** After a change: upper-cases the keyword that ends right before the run of delimiters at the caret. */
export function autoUpperCase(text: string, caret: number): string {
  if (caret === 0 || !DELIMITER.test(text[caret - 1])) return text;
  let end = caret;
  while (end > 0 && DELIMITER.test(text[end - 1])) end--;
  const m = /[A-Za-z_][A-Za-z0-9_]*$/.exec(text.slice(0, end));
  if (!m) return text;
  const word = m[0];
  const start = end - word.length;
  const upper = word.toUpperCase();
  if (word === upper || !byWord.has(upper) || insideLiteral(text, start)) return text;
  return text.slice(0, start) + upper + text.slice(end);
}

export interface Completion {
  prefix: string;
  start: number;
  items: Keyword[];
}

export function completionsAt(text: string, caret: number): Completion | null {
  const m = /[A-Za-z_][A-Za-z0-9_]*$/.exec(text.slice(0, caret));
  if (!m) return null;
  const start = caret - m[0].length;
  if (insideLiteral(text, start)) return null;
  const upper = m[0].toUpperCase();
  const items = rawKeywords.filter((k) => k.word.startsWith(upper) && k.word !== upper);
  return items.length > 0 ? { prefix: m[0], start, items } : null;
}

export function acceptCompletion(text: string, c: Completion, word: string): { text: string; caret: number } {
  const end = c.start + c.prefix.length;
  return { text: text.slice(0, c.start) + word + text.slice(end), caret: c.start + word.length };
}

/**
 * What a key does while the completion list is open. Enter accepts only after the user moved the
 * highlight, so a finished word followed by Enter starts a new line instead of growing into a
 * longer keyword ("TO" would become "TOTAL").
 */
export function completionKey(
  key: string,
  state: { index: number; count: number; moved: boolean },
): { action: "move"; index: number } | { action: "accept" } | { action: "close" } | { action: "none" } {
  if (key === "ArrowDown") return { action: "move", index: (state.index + 1) % state.count };
  if (key === "ArrowUp") return { action: "move", index: (state.index - 1 + state.count) % state.count };
  if (key === "Tab") return { action: "accept" };
  if (key === "Enter") return state.moved ? { action: "accept" } : { action: "close" };
  if (key === "Escape") return { action: "close" };
  return { action: "none" };
}

// ---- the back end's unexpected-token message -----------------------------------------------------

const UNEXPECTED = /Unexpected\s*`([^`]*)`\s*at\s*token\s*#\s*(\d+)\s*,\s*#Expect\s*token:\s*(.*)$/is;

/** The back end's unexpected-token text, told plainly; any other text is shown as it is. */
export function explainError(text: string): { headline: string; detail?: string } {
  const m = UNEXPECTED.exec(text);
  if (!m) return { headline: text };
  const [, found, token, expectedRaw] = m;
  const expected = expectedRaw.trim();
  const position = Number(token) + 1;
  const headline =
    found === expected
      ? `Unexpected '${found}' at position ${position}.`
      : `Expected '${expected}' but found '${found}' at position ${position}.`;
  return { headline, detail: `at token #${token}, expected '${expected}'` };
}
