import { describe, expect, it } from "vitest";
import {
  acceptCompletion,
  autoUpperCase,
  completionKey,
  completionsAt,
  explainError,
  highlightLine,
  KEYWORD_ANNOTATIONS,
  rawKeywords,
} from "./keywords";
import { LANGUAGE_WORDS } from "./commandWords";

describe("keyword dictionary", () => {
  it("describes exactly the language's words, none missing and none extra", () => {
    const described = Object.keys(KEYWORD_ANNOTATIONS);
    expect(described.filter((w) => !LANGUAGE_WORDS.has(w))).toEqual([]);
    expect([...LANGUAGE_WORDS].filter((w) => !(w in KEYWORD_ANNOTATIONS))).toEqual([]);
    expect(rawKeywords.map((k) => k.word)).toEqual(described);
  });

  it("keeps each word's category and description, and offers words in the dictionary's order", () => {
    const of = (w: string) => rawKeywords.find((k) => k.word === w);
    expect(rawKeywords.slice(0, 5).map((k) => k.word)).toEqual(["OPEN", "EXTRACT", "LIST", "RECORD", "IF"]);
    expect([of("OPEN"), of("AND"), of("SOURCETABLE"), of("TRANSPOSE"), of("D")]).toEqual([
      { word: "OPEN", category: "command", description: "Open a table" },
      { word: "AND", category: "logic", description: "Logical AND" },
      { word: "SOURCETABLE", category: "table", description: "Add the source table's name" },
      { word: "TRANSPOSE", category: "command", description: "Turn a table on its side" },
      { word: "D", category: "sort", description: "Descending (as DESC)" },
    ]);
    // Names of the reader's own tokens and words it reads as plain names are no keywords.
    for (const word of ["GROUP", "BY", "MIN", "SOURCE_TABLE", "STRINGLITERAL", "GREATERTHAN", "DATE"])
      expect(of(word), word).toBeUndefined();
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
    ["transp", ["TRANSPOSE"]],
    ["TRANSP", ["TRANSPOSE"]],
    ["gro", []],
    ["to", ["TOTAL"]],
    ["TOTAL", []],
    ["sum", ["SUMMARIZE", "SUMMARISE"]],
    ["fuzzy", ["FUZZYDUP", "FUZZY_DUP", "FUZZYJOIN", "FUZZY_JOIN"]],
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
