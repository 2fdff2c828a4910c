import { describe, expect, it, vi } from "vitest";
import {
  acceptCompletion,
  autoUpperCase,
  completionKey,
  completionsAt,
  explainError,
  highlightLine,
  KEYWORD_ANNOTATIONS,
  rawKeywords,
  type KeywordCategory,
} from "./keywords";
import { LANGUAGE_WORDS } from "./commandWords";

// The editor's own words in completion order, and the same words by category (each in that order).
const OWN_WORDS = `OPEN EXTRACT RECORD IF TO FROM SORT BY GROUP SUM COUNT AVG MIN MAX BOUNDS LEADING TOTAL
  STATISTICS DUPLICATES GAPS FUZZYDUP BENFORD LOCATE STD MODMEDQ SUMMARIZE VERIFY FILTER AGE CLASSIFY STRATIFY
  COMPUTE PRINCIPAL RATE TERM UNIT METHOD SCHEDULE CALCULATE DEFINE FIELD COMPUTED SEQUENCE CROSSTAB FORMAT MERGE
  JOIN FUZZYJOIN ISOLATE APPEND INDEX RELATION SAMPLE POPULATION RANDOM PKEY SUBSAMPLE NOREPLACEMENT SKEY DICE
  PERCENT FREE MERSENNETWISTER ADDGROUP FIELDS COLUMNS SUBTOTAL COMMONFIELDS KEY ORDER SOURCE_TABLE OTHER
  UNMATCHED MANY PRIMARY SECONDARY SECSORT FIRSTMATCH PRESORT FUZZY LEVDISTANCE DIFFPCT RESULTSIZE NGRAM DISTANCE
  EXACT MAXIMUM MINIMUM STDEV CPERCENT ERRORLIMIT INTERVALS INTERVAL CUTOFF BUFFERLENGTH SKIP ASCHAR ALLCHAR
  UNFORMATTED DISPLAY SCREEN PRINT GRAPH LOCAL SUPPRESS VERSION HISTORY VARIABLES WHILE FIRST NEXT EOF ON WITH
  DBASE CRLF FIXED CELL COMMA NUMBERKW STRINGLITERAL TEXT NUMBER DATE BOOLEAN AND OR NOT ASC DESC AS ALL ANY IN
  GREATERTHAN GREATERTHANOREQUAL LESSTHAN LESSTHANOREQUAL EQUAL NOTEQUAL NEWLINE INTERVALLIST`.split(/\s+/);

const OWN_CATEGORIES: Record<KeywordCategory, string> = {
  command: `OPEN EXTRACT RECORD SORT GROUP TOTAL STATISTICS DUPLICATES GAPS FUZZYDUP BENFORD LOCATE SUMMARIZE
    VERIFY FILTER AGE CLASSIFY STRATIFY COMPUTE CALCULATE DEFINE SEQUENCE CROSSTAB FORMAT MERGE JOIN FUZZYJOIN
    ISOLATE APPEND INDEX RELATION SAMPLE ADDGROUP SUBTOTAL DISPLAY`,
  logic: `IF WHILE AND OR NOT AS ALL ANY IN GREATERTHAN GREATERTHANOREQUAL LESSTHAN LESSTHANOREQUAL EQUAL
    NOTEQUAL`,
  sort: "BY ORDER SECSORT FIRSTMATCH PRESORT ASC DESC",
  agg: "SUM COUNT AVG MIN MAX STD MODMEDQ MAXIMUM MINIMUM STDEV CPERCENT ERRORLIMIT",
  table: "TO FROM COMMONFIELDS SOURCE_TABLE OTHER UNMATCHED MANY PRIMARY SECONDARY ON WITH",
  field: "FIELD COMPUTED FIELDS COLUMNS KEY",
  fuzzy: "FUZZY LEVDISTANCE DIFFPCT RESULTSIZE NGRAM DISTANCE EXACT",
  sample: "POPULATION RANDOM PKEY SUBSAMPLE NOREPLACEMENT SKEY DICE PERCENT FREE MERSENNETWISTER",
  type: `INTERVALS INTERVAL CUTOFF BUFFERLENGTH ASCHAR ALLCHAR UNFORMATTED DBASE CRLF FIXED CELL COMMA NUMBERKW
    STRINGLITERAL TEXT NUMBER DATE BOOLEAN INTERVALLIST`,
  output: "SKIP SCREEN PRINT GRAPH LOCAL SUPPRESS VERSION HISTORY VARIABLES FIRST NEXT EOF NEWLINE",
  misc: "BOUNDS LEADING PRINCIPAL RATE TERM UNIT METHOD SCHEDULE",
};

/** Words the dictionary should hold but does not describe, and words it describes but should not hold. */
function gaps(language: ReadonlySet<string>, annotations: Readonly<Record<string, unknown>>) {
  const wanted = new Set([...OWN_WORDS, ...language]);
  return {
    undescribed: [...wanted].filter((w) => !(w in annotations)),
    foreign: Object.keys(annotations).filter((w) => !wanted.has(w)),
  };
}

describe("keyword dictionary", () => {
  it("holds the editor's own words first, in their order, then the rest of the language's, each described", () => {
    expect(OWN_WORDS).toHaveLength(142);
    expect(gaps(LANGUAGE_WORDS, KEYWORD_ANNOTATIONS)).toEqual({ undescribed: [], foreign: [] });
    const words = rawKeywords.map((k) => k.word);
    expect(words.slice(0, OWN_WORDS.length)).toEqual(OWN_WORDS);
    expect(words).toEqual(Object.keys(KEYWORD_ANNOTATIONS));
    expect(words.slice(OWN_WORDS.length).filter((w) => !LANGUAGE_WORDS.has(w))).toEqual([]);
  });

  it("keeps the editor's own words in their categories", () => {
    const own = new Set(OWN_WORDS);
    for (const [category, list] of Object.entries(OWN_CATEGORIES))
      expect(
        rawKeywords.filter((k) => own.has(k.word) && k.category === category).map((k) => k.word),
        category,
      ).toEqual(list.split(/\s+/));
  });

  it.each([
    ["OPEN", "Open a table"],
    ["EXTRACT", "Extract rows to a new table"],
    ["IF", "Filter condition"],
    ["TO", "Destination table"],
    ["COMPUTE", "Calculate loan interest (straight line / reducing balance)"],
    ["PRINCIPAL", "Loan amount: a field or number"],
    ["RATE", "Annual interest rate in percent (18 = 18%)"],
    ["TERM", "Loan length, in the UNIT given"],
    ["UNIT", "MONTHS (default) or YEARS"],
    ["METHOD", "STRAIGHT, REDUCING or BOTH (default)"],
    ["SCHEDULE", "Month-by-month repayment plan instead of the summary"],
    ["CALCULATE", 'Calculate expressions: CALCULATE 4.70 * 18.50 AS "Result"'],
    ["DEFINE", "Define a field: DEFINE FIELD name COMPUTED expression"],
    ["FIELD", "The field DEFINE creates"],
    ["COMPUTED", "The expression that works out the new field for every record"],
    ["NUMBERKW", "How many highest and lowest values to list"],
    ["TRANSPOSE", "Turn a table on its side"],
    ["SOURCETABLE", "Add the source table's name"],
    ["D", "Descending (as DESC)"],
  ])("describes %s as %j", (word, description) => {
    expect(rawKeywords.find((k) => k.word === word)?.description).toBe(description);
  });

  it("offers a word the language gains after the others, and the check above names it undescribed", async () => {
    vi.resetModules();
    vi.doMock("./commandWords", async (original) => ({
      ...(await original<typeof import("./commandWords")>()),
      LANGUAGE_WORDS: new Set([...LANGUAGE_WORDS, "ZIGZAG"]),
    }));
    try {
      const gained = await import("./keywords");
      const language = (await import("./commandWords")).LANGUAGE_WORDS;
      expect(gained.rawKeywords.at(-1)).toEqual({ word: "ZIGZAG", category: "misc", description: "ZIGZAG" });
      expect(gained.completionsAt("zig", 3)?.items.map((k) => k.word)).toEqual(["ZIGZAG"]);
      expect(gaps(language, gained.KEYWORD_ANNOTATIONS)).toEqual({ undescribed: ["ZIGZAG"], foreign: [] });
    } finally {
      vi.doUnmock("./commandWords");
      vi.resetModules();
    }
  });
});

// The caret sits at the end of the typed text unless a "|" marks it.
const typed = (t: string) => {
  const at = t.indexOf("|");
  return at < 0 ? { text: t, caret: t.length } : { text: t.replace("|", ""), caret: at };
};

describe("automatic upper-casing", () => {
  it.each([
    ["extract ", "EXTRACT "],
    ["sum(", "SUM("],
    ["transpose ", "TRANSPOSE "],
    ["gaps on date every 1 month by ", "gaps on date every 1 month BY "],
    ["date,", "DATE,"],
    ["count if ", "count IF "],
    ["count if x > 1 ", "count if x > 1 "],
    ["EXTRACT ", "EXTRACT "],
    ["amount ", "amount "],
    ["extract", "extract"],
    ['IF Note = "to ', 'IF Note = "to '],
    ['IF Note = "to do "', 'IF Note = "to do "'],
    ["IF [to do] ", "IF [to do] "],
    ["IF [to ", "IF [to "],
    ["IF Note = 'and ", "IF Note = 'and "],
    ['IF Note = "x" and ', 'IF Note = "x" AND '],
    ["open gl\nsort on|", "open gl\nsort on"],
    ["open gl\nsort |", "open gl\nSORT "],
  ])("%j → %j", (input, expected) => {
    const { text, caret } = typed(input);
    expect(autoUpperCase(text, caret)).toBe(expected);
  });
});

describe("completion", () => {
  it.each([
    ["gro", ["GROUP"]],
    ["GRO", ["GROUP"]],
    ["transp", ["TRANSPOSE"]],
    ["to", ["TOTAL"]],
    ["TOTAL", []],
    ["sum", ["SUMMARIZE", "SUMMARISE"]],
    ["fuzzy", ["FUZZYDUP", "FUZZYJOIN", "FUZZY_DUP", "FUZZY_JOIN"]],
    ["numb", ["NUMBERKW", "NUMBER", "NUMBERS"]],
    ['IF x = "gro', []],
    ["IF [gro", []],
    ["12", []],
  ])("after %j offers %j", (text, words) => {
    const c = completionsAt(text, text.length);
    expect(c?.items.map((k) => k.word) ?? []).toEqual(words);
  });

  it("replaces the typed prefix with the chosen keyword and puts the caret after it", () => {
    const text = "EXTRACT IF a > 1 to x";
    const c = completionsAt(text, 19)!;
    expect(c.prefix).toBe("to");
    expect(acceptCompletion(text, c, "TOTAL")).toEqual({ text: "EXTRACT IF a > 1 TOTAL x", caret: 22 });
  });

  it.each([
    [
      "Tab accepts the first keyword at once",
      "Tab",
      { index: 0, count: 3, moved: false },
      { action: "accept" },
    ],
    [
      "Enter starts a new line while the highlight was not moved",
      "Enter",
      { index: 0, count: 1, moved: false },
      { action: "close" },
    ],
    [
      "Enter accepts after the user moved the highlight",
      "Enter",
      { index: 1, count: 3, moved: true },
      { action: "accept" },
    ],
    [
      "ArrowDown wraps around",
      "ArrowDown",
      { index: 2, count: 3, moved: false },
      { action: "move", index: 0 },
    ],
    ["ArrowUp wraps around", "ArrowUp", { index: 0, count: 3, moved: false }, { action: "move", index: 2 }],
    ["Escape closes", "Escape", { index: 0, count: 3, moved: true }, { action: "close" }],
  ])("%s", (_name, key, state, expected) => {
    expect(completionKey(key, state)).toEqual(expected);
  });
});

describe("highlighting and error texts", () => {
  it("colours keywords, numbers and whole strings", () => {
    expect(highlightLine('EXTRACT IF Note = "to do" AND amt > -2.5')).toEqual([
      { text: "EXTRACT", kind: "keyword", category: "command" },
      { text: " ", kind: "text" },
      { text: "IF", kind: "keyword", category: "logic" },
      { text: " ", kind: "text" },
      { text: "Note", kind: "text" },
      { text: " ", kind: "text" },
      { text: "=", kind: "text" },
      { text: " ", kind: "text" },
      { text: '"to do"', kind: "string" },
      { text: " ", kind: "text" },
      { text: "AND", kind: "keyword", category: "logic" },
      { text: " ", kind: "text" },
      { text: "amt", kind: "text" },
      { text: " ", kind: "text" },
      { text: ">", kind: "text" },
      { text: " ", kind: "text" },
      { text: "-2.5", kind: "number" },
    ]);
  });

  it.each([
    [
      "Unexpected `ON` at token #2, #Expect token: TO",
      "Expected 'TO' but found 'ON' at position 3.",
      "at token #2, expected 'TO'",
    ],
    [
      "unexpected `x` at token # 0 ,#expect token: x",
      "Unexpected 'x' at position 1.",
      "at token #0, expected 'x'",
    ],
    ["Table 'gl' not found", "Table 'gl' not found", undefined],
  ])("explains %j", (text, headline, detail) => {
    expect(explainError(text)).toEqual(detail ? { headline, detail } : { headline });
  });
});
