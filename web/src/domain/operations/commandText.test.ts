import { describe, expect, it } from "vitest";
import { COMMAND_CASES } from "./commandCases";
import { operationCommand } from "./commandText";

describe("operationCommand", () => {
  it.each(COMMAND_CASES.map((c) => [c.name, c] as const))("%s", (_name, c) => {
    expect(operationCommand(c.operation, c.tables)).toBe(c.text);
  });
});
