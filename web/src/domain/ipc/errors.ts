// Every failure the interface meets becomes one ApiError with a code; screens show userMessage.

export const ERROR_CODES = {
  NOT_FOUND: "That item no longer exists. It may have been deleted or moved.",
  VALIDATION_FAILED: "Some of the configuration is invalid. Check the highlighted fields.",
  CONFLICT: "Someone else changed this item. Reload and try again.",
  ENGINE_ERROR: "The analytics engine could not complete the request.",
  ENGINE_TIMEOUT: "The analytics engine took too long to respond.",
  UNAUTHORIZED: "Your session has expired. Sign in again.",
  FORBIDDEN: "You do not have permission to do that.",
  RATE_LIMITED: "Too many requests. Wait a moment and try again.",
  NOT_IMPLEMENTED: "This capability is not available yet.",
  NETWORK: "Cannot reach the analytics service. Check your connection.",
  TIMEOUT: "The request timed out.",
  ABORTED: "The request was cancelled.",
  UNKNOWN: "Something went wrong.",
} as const;

export type ErrorCode = keyof typeof ERROR_CODES;

/** Where a command-language error lies in the text that was sent. */
export interface SpanDetails {
  tessraSpan: { start: number; end: number };
  line?: number;
  input?: string;
}

export class ApiError extends Error {
  override readonly name = "ApiError";
  constructor(
    readonly status: number,
    readonly code: ErrorCode,
    message: string,
    readonly details?: unknown,
  ) {
    super(message);
  }
}

export function isApiError(value: unknown): value is ApiError {
  if (value instanceof ApiError) return true;
  // Errors that crossed a structured copy keep their fields but not their class.
  return typeof value === "object" && value !== null && (value as { name?: unknown }).name === "ApiError";
}

const CLASSES: [ErrorCode, string[]][] = [
  ["NOT_FOUND", ["not found", "no longer available"]],
  ["CONFLICT", ["already exists", "already running", "modified elsewhere"]],
  ["ABORTED", ["cancelled"]],
  [
    "VALIDATION_FAILED",
    ["cannot be empty", "invalid", "needs a", "must be", "unknown column", "not a valid"],
  ],
];

/** Sorts a back-end message by its words; the back end words each message so. */
export function classifyMessage(message: string): ErrorCode {
  const lower = message.toLowerCase();
  for (const [code, words] of CLASSES) if (words.some((w) => lower.includes(w))) return code;
  return "ENGINE_ERROR";
}

const STATUS: Partial<Record<ErrorCode, number>> = { NOT_FOUND: 404, CONFLICT: 409, VALIDATION_FAILED: 422 };

const UNEXPECTED = "The desktop backend returned an unexpected error.";

function positioned(value: unknown): { message: string; start: number; end: number } | undefined {
  if (typeof value !== "object" || value === null) return undefined;
  const v = value as { message?: unknown; start?: unknown; end?: unknown };
  if (typeof v.message !== "string" || typeof v.start !== "number" || typeof v.end !== "number")
    return undefined;
  return { message: v.message, start: v.start, end: v.end };
}

export function toApiError(value: unknown): ApiError {
  if (isApiError(value)) return value as ApiError;
  const span = positioned(value);
  // "run_command" answers every failure as {message, start, end}; only a real span marks a
  // position in the command text. Failures outside the text (a missing table, a cancelled run)
  // come with start = end = 0 and are sorted by their wording like any other message.
  if (span && span.end > span.start) {
    return new ApiError(422, "VALIDATION_FAILED", span.message, {
      tessraSpan: { start: span.start, end: span.end },
    });
  }
  let message: string;
  if (typeof value === "string") message = value;
  else if (span) message = span.message;
  else if (value instanceof Error) message = value.message;
  else message = UNEXPECTED;
  const code = classifyMessage(message);
  return new ApiError(STATUS[code] ?? 500, code, message, value);
}

export function userMessage(error: unknown): string {
  if (isApiError(error)) {
    const raw = (error as { code?: unknown }).code;
    const code: ErrorCode = typeof raw === "string" && raw in ERROR_CODES ? (raw as ErrorCode) : "UNKNOWN";
    const message = (error as { message?: unknown }).message;
    if (typeof message === "string" && message !== "" && code !== "NETWORK" && code !== "UNKNOWN")
      return message;
    return ERROR_CODES[code];
  }
  if (error instanceof Error && error.message) return error.message;
  if (typeof error === "object" && error !== null) {
    const message = (error as { message?: unknown }).message;
    if (typeof message === "string" && message !== "") return message;
  }
  return ERROR_CODES.UNKNOWN;
}

export const aborted = (message = "Cancelled") => new ApiError(0, "ABORTED", message);
