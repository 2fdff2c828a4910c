// The command language's keywords for the raw editor: highlighting, upper-casing and completion.

export type KeywordCategory =
  "command" | "logic" | "sort" | "agg" | "table" | "field" | "fuzzy" | "sample" | "type" | "output" | "misc";

const ORDER =
  `OPEN EXTRACT RECORD IF TO FROM SORT BY GROUP SUM COUNT AVG MIN MAX BOUNDS LEADING TOTAL STATISTICS
DUPLICATES GAPS FUZZYDUP BENFORD LOCATE STD MODMEDQ SUMMARIZE VERIFY FILTER AGE CLASSIFY STRATIFY COMPUTE PRINCIPAL
RATE TERM UNIT METHOD SCHEDULE CALCULATE DEFINE FIELD COMPUTED SEQUENCE CROSSTAB FORMAT MERGE JOIN FUZZYJOIN ISOLATE
APPEND INDEX RELATION SAMPLE POPULATION RANDOM PKEY SUBSAMPLE NOREPLACEMENT SKEY DICE PERCENT FREE MERSENNETWISTER
ADDGROUP FIELDS COLUMNS SUBTOTAL COMMONFIELDS KEY ORDER SOURCE_TABLE OTHER UNMATCHED MANY PRIMARY SECONDARY SECSORT
FIRSTMATCH PRESORT FUZZY LEVDISTANCE DIFFPCT RESULTSIZE NGRAM DISTANCE EXACT MAXIMUM MINIMUM STDEV CPERCENT ERRORLIMIT
INTERVALS INTERVAL CUTOFF BUFFERLENGTH SKIP ASCHAR ALLCHAR UNFORMATTED DISPLAY SCREEN PRINT GRAPH LOCAL SUPPRESS
VERSION HISTORY VARIABLES WHILE FIRST NEXT EOF ON WITH DBASE CRLF FIXED CELL COMMA NUMBERKW STRINGLITERAL TEXT NUMBER
DATE BOOLEAN AND OR NOT ASC DESC AS ALL ANY IN GREATERTHAN GREATERTHANOREQUAL LESSTHAN LESSTHANOREQUAL EQUAL NOTEQUAL
NEWLINE INTERVALLIST`.split(/\s+/);

const CATEGORIES: Record<Exclude<KeywordCategory, "misc">, string> = {
  command: `OPEN EXTRACT RECORD SORT GROUP TOTAL STATISTICS DUPLICATES GAPS FUZZYDUP BENFORD LOCATE SUMMARIZE VERIFY FILTER
    AGE CLASSIFY STRATIFY COMPUTE CALCULATE DEFINE SEQUENCE CROSSTAB FORMAT MERGE JOIN FUZZYJOIN ISOLATE APPEND INDEX
    RELATION SAMPLE ADDGROUP SUBTOTAL DISPLAY`,
  logic:
    "IF WHILE AND OR NOT AS ALL ANY IN GREATERTHAN GREATERTHANOREQUAL LESSTHAN LESSTHANOREQUAL EQUAL NOTEQUAL",
  sort: "BY ORDER SECSORT FIRSTMATCH PRESORT ASC DESC",
  agg: "SUM COUNT AVG MIN MAX STD MODMEDQ MAXIMUM MINIMUM STDEV CPERCENT ERRORLIMIT",
  table: "TO FROM COMMONFIELDS SOURCE_TABLE OTHER UNMATCHED MANY PRIMARY SECONDARY ON WITH",
  field: "FIELD COMPUTED FIELDS COLUMNS KEY",
  fuzzy: "FUZZY LEVDISTANCE DIFFPCT RESULTSIZE NGRAM DISTANCE EXACT",
  sample: "POPULATION RANDOM PKEY SUBSAMPLE NOREPLACEMENT SKEY DICE PERCENT FREE MERSENNETWISTER",
  type: `INTERVALS INTERVAL CUTOFF BUFFERLENGTH ASCHAR ALLCHAR UNFORMATTED DBASE CRLF FIXED CELL COMMA NUMBERKW
    STRINGLITERAL TEXT NUMBER DATE BOOLEAN INTERVALLIST`,
  output: "SKIP SCREEN PRINT GRAPH LOCAL SUPPRESS VERSION HISTORY VARIABLES FIRST NEXT EOF NEWLINE",
};

const category = new Map<string, KeywordCategory>();
for (const [c, words] of Object.entries(CATEGORIES))
  for (const w of words.split(/\s+/).filter(Boolean)) category.set(w, c as KeywordCategory);

const DESCRIPTIONS: Record<string, string> = {
  OPEN: "Open a table",
  EXTRACT: "Extract rows to a new table",
  RECORD: "Whole records",
  IF: "Filter condition",
  TO: "Destination table",
  FROM: "Source of the values",
  SORT: "Sort rows",
  BY: "Sort or group by",
  GROUP: "Group of commands",
  SUM: "Sum of values",
  COUNT: "Count records",
  AVG: "Average of values",
  MIN: "Smallest value",
  MAX: "Largest value",
  BOUNDS: "Show the bounds of each digit",
  LEADING: "Number of leading digits",
  TOTAL: "Total numeric fields",
  STATISTICS: "Descriptive statistics",
  DUPLICATES: "Find duplicate records",
  GAPS: "Find gaps in a sequence",
  FUZZYDUP: "Find near-duplicate values",
  BENFORD: "Benford's law test",
  LOCATE: "Find the first matching record",
  STD: "Standard deviation",
  MODMEDQ: "Mode, median and quartiles",
  SUMMARIZE: "Group and subtotal",
  VERIFY: "Check field contents",
  FILTER: "Filter rows",
  AGE: "Age by date",
  CLASSIFY: "Count and total by value",
  STRATIFY: "Count and total by numeric band",
  COMPUTE: "Calculate loan interest (straight line / reducing balance)",
  PRINCIPAL: "Loan amount: a field or number",
  RATE: "Annual interest rate in percent (18 = 18%)",
  TERM: "Loan length, in the UNIT given",
  UNIT: "MONTHS (default) or YEARS",
  METHOD: "STRAIGHT, REDUCING or BOTH (default)",
  SCHEDULE: "Month-by-month repayment plan instead of the summary",
  CALCULATE: 'Calculate expressions: CALCULATE 4.70 * 18.50 AS "Result"',
  DEFINE: "Define a field: DEFINE FIELD name COMPUTED expression",
  FIELD: "The field DEFINE creates",
  COMPUTED: "The expression that works out the new field for every record",
  SEQUENCE: "Check the order of records",
  CROSSTAB: "Cross-tabulate two fields",
  FORMAT: "Table format",
  MERGE: "Merge sorted tables",
  JOIN: "Join two tables",
  FUZZYJOIN: "Join on near matches",
  ISOLATE: "Isolate records",
  APPEND: "Append tables",
  INDEX: "Index a table",
  RELATION: "Relate tables",
  SAMPLE: "Draw a sample",
  POPULATION: "Population size",
  RANDOM: "Random seed",
  PKEY: "Primary key",
  SUBSAMPLE: "Sample within a record",
  NOREPLACEMENT: "Sample without replacement",
  SKEY: "Secondary key",
  DICE: "Dice coefficient",
  PERCENT: "Percentage",
  FREE: "Free-form",
  MERSENNETWISTER: "Mersenne Twister generator",
  ADDGROUP: "Add the group number",
  FIELDS: "Fields to use",
  COLUMNS: "Columns to use",
  SUBTOTAL: "Fields to subtotal",
  COMMONFIELDS: "Fields common to both tables",
  KEY: "Key field",
  ORDER: "Order of the fields",
  SOURCE_TABLE: "Add the source table's name",
  OTHER: "Other fields to include",
  UNMATCHED: "Keep unmatched records",
  MANY: "Many-to-many matches",
  PRIMARY: "Primary table",
  SECONDARY: "Secondary table",
  SECSORT: "Secondary sort",
  FIRSTMATCH: "First match only",
  PRESORT: "Sort before running",
  FUZZY: "Fuzzy matching",
  LEVDISTANCE: "Levenshtein distance",
  DIFFPCT: "Difference in percent",
  RESULTSIZE: "Largest result size",
  NGRAM: "N-gram similarity",
  DISTANCE: "Edit distance",
  EXACT: "Exact matching",
  MAXIMUM: "Largest value",
  MINIMUM: "Smallest value",
  STDEV: "Standard deviation",
  CPERCENT: "Cumulative percentage",
  ERRORLIMIT: "Largest number of errors",
  INTERVALS: "Intervals or bands",
  INTERVAL: "Interval width",
  CUTOFF: "Cut-off date",
  BUFFERLENGTH: "Buffer length",
  SKIP: "Records to skip",
  ASCHAR: "As characters",
  ALLCHAR: "All characters",
  UNFORMATTED: "Without formatting",
  DISPLAY: "Show the table's contents",
  SCREEN: "Show on screen",
  PRINT: "Print the output",
  GRAPH: "Draw a graph",
  LOCAL: "Local output",
  SUPPRESS: "Suppress output",
  VERSION: "Version",
  HISTORY: "Command history",
  VARIABLES: "Script variables",
  WHILE: "Process while the test holds",
  FIRST: "First records",
  NEXT: "Next records",
  EOF: "End of file",
  ON: "Fields to work on",
  WITH: "Fields to include",
  DBASE: "dBASE format",
  CRLF: "Line breaks",
  FIXED: "Fixed width",
  CELL: "Cell",
  COMMA: "Comma separated",
  NUMBERKW: "Number keyword",
  STRINGLITERAL: "String literal",
  TEXT: "Text type",
  NUMBER: "Number type",
  DATE: "Date type",
  BOOLEAN: "Boolean type",
  AND: "Logical AND",
  OR: "Logical OR",
  NOT: "Logical NOT",
  ASC: "Ascending",
  DESC: "Descending",
  AS: "Name for the output",
  ALL: "All fields or records",
  ANY: "Any of the values",
  IN: "One of a list",
  GREATERTHAN: "Greater than",
  GREATERTHANOREQUAL: "Greater than or equal",
  LESSTHAN: "Less than",
  LESSTHANOREQUAL: "Less than or equal",
  EQUAL: "Equal",
  NOTEQUAL: "Not equal",
  NEWLINE: "New line",
  INTERVALLIST: "List of intervals",
};

export interface Keyword {
  word: string;
  category: KeywordCategory;
  description: string;
}

export const rawKeywords: Keyword[] = ORDER.map((word) => ({
  word,
  category: category.get(word) ?? "misc",
  description: DESCRIPTIONS[word] ?? word,
}));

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
