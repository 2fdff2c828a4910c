// Each form's starting configuration on a table, through the model's writers, to the text it runs.
import { describe, expect, it } from "vitest";
import type { Table } from "../../../domain/adapters";
import type { ColumnModel, ColumnType } from "../../../domain/columns";
import { operationCommandResultFirst } from "../../../domain/operations/commandText";
import type { OperationRecord, OperationType } from "../../../domain/operations/types";
import { configurationIssues, distinctMessages } from "../../../domain/operations/validate";
import { operationForm } from ".";

const col = (name: string, type: ColumnType): ColumnModel => ({
  id: `c_${name}`,
  name,
  label: name,
  type,
  nullable: true,
  position: 0,
});
const LEDGER = {
  id: "w/f/t_1",
  name: "Ledger",
  rowCount: 250,
  columns: [
    col("Vendor", "string"),
    col("Amount", "decimal"),
    col("Posted", "date"),
    col("Ref No", "string"),
  ],
} as unknown as Table;

function start(type: OperationType, patch: Record<string, unknown> = {}) {
  const form = operationForm(type)!;
  const configuration = { ...(form.initial(LEDGER) as object), ...patch };
  const record = { type, inputTableIds: [LEDGER.id], configuration } as OperationRecord;
  return {
    text: operationCommandResultFirst(record, [LEDGER]),
    issues: distinctMessages(configurationIssues(type, configuration, [LEDGER])),
  };
}

describe("a form's starting configuration runs as written", () => {
  it.each([
    ["duplicates", {}, "DUPLICATES ON Vendor OTHER ALL ADDGROUP"],
    ["summarize", {}, "SUMMARIZE ON Vendor SUBTOTAL Amount PRESORT"],
    ["classify", {}, "CLASSIFY ON Vendor SUBTOTAL Amount"],
    ["statistics", {}, "STATISTICS ON Amount STD NULLCOUNT"],
    ["benford", {}, "BENFORD ON Amount LEADING 1 BOUNDS"],
    ["sequence", {}, "SEQUENCE ON Posted"],
    ["frequencyCheck", {}, "GAPS ON Posted EVERY 1 MONTH"],
    ["extract", {}, "EXTRACT RECORD"],
    ["transpose", {}, "TRANSPOSE FIRST 100"],
    ["stratify", { min: 0, max: 100 }, "STRATIFY ON Amount MINIMUM 0 MAXIMUM 100 INTERVALS 10"],
    ["gaps", { column: "Ref No" }, 'GAPS ON VALUE(INCLUDE([Ref No], "0123456789"), 0) PRESORT'],
    ["age", { cutoffDate: "2025-03-31" }, "AGE ON Posted CUTOFF 20250331 INTERVAL 30,60,90"],
    [
      "suspiciousDateOrder",
      { referenceColumn: "Ref No" },
      'SEQUENCE ON Posted ORDER VALUE(INCLUDE([Ref No], "0123456789"), 0)',
    ],
  ] as const)("%s %j", (type, patch, line) => {
    const { text, issues } = start(type, patch);
    expect(issues).toEqual([]);
    expect(text).toBe(`OPEN "Ledger"\n${line}`);
  });

  it.each([
    ["sort", ["Add at least one sort key"]],
    ["clean", ["Choose at least one column to clean"]],
    ["matchedValues", ["Choose a column", "Choose the column to compare with"]],
    ["computed", ["Name the new column", "Enter an expression, e.g. Sale_price - Unit_cost"]],
  ] as const)("%s starts with what the user must still choose", (type, messages) => {
    const { text, issues } = start(type);
    expect(issues).toEqual(messages);
    expect(text).toBeUndefined();
  });
});
