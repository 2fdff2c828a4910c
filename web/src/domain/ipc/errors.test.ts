import { describe, expect, it } from "vitest";
import { ApiError, classifyMessage, isApiError, toApiError, userMessage } from "./errors";

describe("toApiError", () => {
  it.each([
    ["Table 'sales' not found", 404, "NOT_FOUND"],
    [
      "Result '_results.r_3' is no longer available (results are cleared when the app restarts)",
      404,
      "NOT_FOUND",
    ],
    ["Another import is already running", 409, "CONFLICT"],
    ["A workspace named 'Audit' already exists", 409, "CONFLICT"],
    ["Command cancelled", 500, "ABORTED"],
    ["Table name cannot be empty", 422, "VALIDATION_FAILED"],
    ["Invalid folder id 'x' not found", 404, "NOT_FOUND"],
    ["Conversion Error: Could not convert string 'x' to INT32", 500, "ENGINE_ERROR"],
  ])("sorts %j by its words", (message, status, code) => {
    const e = toApiError(message);
    expect([e.status, e.code, e.message, e.details]).toEqual([status, code, message, message]);
    expect(classifyMessage(message)).toBe(code);
  });

  it("keeps the span of a command-language error", () => {
    const e = toApiError({ message: "expected a value", start: 10, end: 14 });
    expect([e.status, e.code, e.message]).toEqual([422, "VALIDATION_FAILED", "expected a value"]);
    expect(e.details).toEqual({ tessraSpan: { start: 10, end: 14 } });
  });

  // "run_command" answers failures outside the command text with start = end = 0.
  it.each([
    ["Command cancelled", 500, "ABORTED"],
    ["Table 'x' not found", 404, "NOT_FOUND"],
    ["Run slots lock poisoned", 500, "ENGINE_ERROR"],
  ])("sorts a run failure %j without a span by its words", (message, status, code) => {
    const raw = { message, start: 0, end: 0 };
    const e = toApiError(raw);
    expect([e.status, e.code, e.message, e.details]).toEqual([status, code, message, raw]);
  });

  it.each([
    [42, "ENGINE_ERROR", "The desktop backend returned an unexpected error."],
    [null, "ENGINE_ERROR", "The desktop backend returned an unexpected error."],
    [
      new Error("Folder 'f' not found in workspace 'w'"),
      "NOT_FOUND",
      "Folder 'f' not found in workspace 'w'",
    ],
  ])("reads %j", (value, code, message) => {
    const e = toApiError(value);
    expect([e.code, e.message]).toEqual([code, message]);
  });

  it("returns an ApiError unchanged, also one that lost its class in a structured copy", () => {
    const original = new ApiError(409, "CONFLICT", "x");
    expect(toApiError(original)).toBe(original);
    const copied = structuredClone({ name: "ApiError", status: 404, code: "NOT_FOUND", message: "gone" });
    expect(isApiError(copied)).toBe(true);
    expect(toApiError(copied)).toBe(copied);
  });
});

describe("userMessage", () => {
  it.each([
    [
      new ApiError(0, "NETWORK", "not inside the shell"),
      "Cannot reach the analytics service. Check your connection.",
    ],
    [{ name: "ApiError", code: "SOMETHING_ELSE", message: "shown?" }, "Something went wrong."],
    [new ApiError(404, "NOT_FOUND", "Table 'x' not found"), "Table 'x' not found"],
    [new ApiError(500, "ENGINE_ERROR", ""), "The analytics engine could not complete the request."],
    [new Error("plain failure"), "plain failure"],
    ["a string", "Something went wrong."],
    [undefined, "Something went wrong."],
  ])("of %j is %j", (error, text) => {
    expect(userMessage(error)).toBe(text);
  });
});
