// What the back end announces without being asked, written once beside the replies: one schema per
// event, and the payload types inferred from them. `checkEvent` holds a payload against its event's
// schema; the client does so in development, and the tests that drive the real back end do so for
// every event they receive.
import { z } from "zod";

const count = z.number().int().nonnegative();

/** A table of a folder was made, changed or removed; `table` is its name as the back end knows it. */
const tableEvent = z.strictObject({ workspace_id: z.string(), folder_id: z.string(), table: z.string() });

export const eventSchemas = {
  "tables-changed": tableEvent,
  "import-complete": tableEvent,
  "import-progress": z.strictObject({ done: count, total: count }),
  "export-progress": z.strictObject({ rows: count }),
  /** A run with an operation id waits for a run slot (`waiting`), then has one. */
  "command-queue": z.strictObject({ op_id: z.string(), waiting: z.boolean() }),
} as const;

export type BackendEvent = keyof typeof eventSchemas;
export type EventPayload<E extends BackendEvent> = z.infer<(typeof eventSchemas)[E]>;

/** An event whose payload is not what the interface expects: the event, and what differs, path by path. */
export class EventShapeError extends Error {
  constructor(
    readonly event: string,
    readonly issues: string,
  ) {
    super(`The payload of the event "${event}" is not in the shape the interface expects:\n${issues}`);
    this.name = "EventShapeError";
  }
}

/** Holds a payload against its event's schema and throws `EventShapeError` when they differ; an event without a schema is itself a mismatch. */
export function checkEvent(event: string, payload: unknown): void {
  if (!Object.hasOwn(eventSchemas, event))
    throw new EventShapeError(event, "no payload shape is declared for this event");
  const parsed = eventSchemas[event as BackendEvent].safeParse(payload);
  if (!parsed.success) throw new EventShapeError(event, z.prettifyError(parsed.error));
}
