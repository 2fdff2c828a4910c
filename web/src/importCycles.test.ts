import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { checkDirectory } from "../scripts/importCycles.mjs";

let roots: string[] = [];
afterEach(() => {
  for (const r of roots) fs.rmSync(r, { recursive: true, force: true });
  roots = [];
});

/** A throw-away source tree: file path -> text. */
function tree(files: Record<string, string>): string {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), "cycles-"));
  roots.push(root);
  for (const [name, text] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(root, name)), { recursive: true });
    fs.writeFileSync(path.join(root, name), text);
  }
  return root;
}

describe("import cycle check", () => {
  it.each<{ name: string; files: Record<string, string>; cycles: string[][] }>([
    {
      name: "two modules importing each other",
      files: {
        "api.ts": 'import { run } from "./run";\nexport const api = 1;',
        "run.ts": 'import { api } from "./api";\nexport const run = api;',
      },
      cycles: [["api.ts", "run.ts", "api.ts"]],
    },
    {
      name: "a loop of type imports through three modules",
      files: {
        "filters.ts": 'import { ref } from "./ops/naming";\nexport type Group = string;',
        "ops/naming.ts": 'import type { Out } from "./types";\nexport const ref = 1;',
        "ops/types.ts": 'import type { Group } from "../filters";\nexport type Out = Group;',
      },
      cycles: [["filters.ts", "ops/naming.ts", "ops/types.ts", "filters.ts"]],
    },
    {
      name: "a registry and its forms through a folder's index and a re-export",
      files: {
        "forms/index.ts": 'export * from "./records";\nexport type Form = string;',
        "forms/records/index.ts": 'import type { Form } from "..";\nexport const records: Form[] = [];',
      },
      cycles: [["forms/index.ts", "forms/records/index.ts", "forms/index.ts"]],
    },
    {
      name: "a dynamic import back to its importer",
      files: {
        "a.ts": 'import { b } from "./b";\nexport const a = b;',
        "b.ts": 'export const b = () => import("./a");',
      },
      cycles: [["a.ts", "b.ts", "a.ts"]],
    },
    {
      name: "shared modules and package imports without a loop",
      files: {
        "a.ts": 'import { c } from "./c";\nimport { z } from "zod";\nexport const a = c + z;',
        "b.ts": 'import { c } from "./c";\nimport { a } from "./a";\nexport const b = a + c;',
        "c.ts": "export const c = 1;",
      },
      cycles: [],
    },
  ])("$name", ({ files, cycles }) => {
    expect(checkDirectory(tree(files))).toEqual(cycles);
  });

  it("finds none in the interface's sources", () => {
    expect(checkDirectory(path.resolve(__dirname))).toEqual([]);
  });
});
