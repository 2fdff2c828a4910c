// The language's words as the interface keeps them, against what the real back end (tessra-ipc)
// reads: every command word begins a command, and no other keyword does.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Ipc } from "../../e2e/ipc.mjs";
import { COMMAND_STARTS, LANGUAGE_WORDS, resultCommandWord } from "./commandWords";
import { COMMAND_WORDS, KEYWORDS } from "./language.generated";
import { startTestBackend, type TestBackend } from "./operations/testBackend";
import { fieldRef } from "./operations/naming";

describe("the command word of a result's command text", () => {
  it.each([
    ['OPEN "sales"\nDUPLICATES ON Ref TO dupes', "DUPLICATES"],
    ["  \n  pivot ROWS Region VALUES SUM(Amount)", "PIVOT"],
    ["OPEN sales", ""],
    ["", ""],
  ])("%j reads as %j", (text, word) => {
    expect(resultCommandWord(text)).toBe(word);
  });
});

describe("the language's words against the back end", () => {
  let test: TestBackend;
  let backend: Ipc;
  const scope = { workspace_id: "workspace", folder_id: "" };
  let table = "";

  beforeAll(async () => {
    test = startTestBackend("words");
    backend = test.ipc;
    scope.folder_id = (await backend.ok<{ id: string }>("create_folder", { ...scope, name: "Words" })).id;
    await backend.ok("create_table_from_rows", {
      ...scope,
      table_name: "t",
      columns: [{ name: "Amount", kind: "number" }],
      rows: [{ Amount: 1 }],
    });
    table = (await backend.ok<{ id: string }[]>("list_table_infos", scope))[0].id;
  }, 60_000);

  afterAll(async () => {
    await test?.close();
  });

  /** The back end's error for a text of one word, or null when it ran. */
  async function errorOf(word: string): Promise<string | null> {
    const r = await backend.send("run_command", {
      ...scope,
      table,
      text: word,
      current_row: null,
      op_id: null,
    });
    return r.ok ? null : (r.error as { message: string }).message;
  }

  it("keeps every keyword, and only the command words as beginning a command", async () => {
    expect(COMMAND_WORDS.length).toBeGreaterThan(30);
    expect(KEYWORDS.length).toBeGreaterThan(150);
    for (const word of KEYWORDS) {
      const error = await errorOf(word);
      if (COMMAND_STARTS.has(word))
        expect([word, error ?? ""]).not.toEqual([word, expect.stringMatching(/not a recognized command/)]);
      else expect([word, error]).toEqual([word, expect.any(String)]);
    }
    // A word that is no keyword is not a command either.
    expect(await errorOf("Amount")).toContain("not a recognized command");
  }, 120_000);

  it("brackets a column named like any of the words, and the back end reads it", async () => {
    const columns = [...LANGUAGE_WORDS].map((w) => w.charAt(0) + w.slice(1).toLowerCase());
    await backend.ok("create_table_from_rows", {
      ...scope,
      table_name: "words",
      columns: columns.map((name) => ({ name, kind: "number" })),
      rows: [Object.fromEntries(columns.map((name) => [name, 1]))],
    });
    const words = (await backend.ok<{ id: string; name: string }[]>("list_table_infos", scope)).find(
      (t) => t.name === "words",
    )!.id;
    const counted = await backend.ok<{ outcome: { items: { value: string }[] } }>("run_command", {
      ...scope,
      table: words,
      text: `COUNT IF ${columns.map((c) => `${fieldRef(c)} = 1`).join(" AND ")}`,
      current_row: null,
      op_id: null,
    });
    expect(counted.outcome.items[0].value).toBe("1");
  }, 120_000);
});
