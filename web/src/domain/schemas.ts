// Record schemas, checked where the interface creates records or reads back what it stored.
import { z } from "zod";
import { COLUMN_TYPES } from "./columns";
import type { TableRef } from "./ipc/ids";

const trimmed = (max: number, empty: string) => z.string().trim().min(1, empty).max(max);
const folderIdText = z.string().regex(/^[^/]+\/[^/]+$/, "Not a folder id");

export const workspaceInputSchema = z.object({
  name: trimmed(120, "Workspace name is required"),
  description: z.string().trim().max(500).nullish(),
});

export const folderInputSchema = z.object({
  workspaceId: z.string().min(1),
  parentId: folderIdText.nullable(),
  name: trimmed(120, "Folder name is required"),
});

export const folderChangeSchema = z.object({
  name: trimmed(120, "Folder name is required").optional(),
  parentId: folderIdText.nullable().optional(),
});

export const tableChangeSchema = z.object({
  name: trimmed(160, "Table name is required").optional(),
  description: z.string().max(2000).optional(),
  folderId: z.string().optional(),
  tags: z.array(z.string().trim().min(1)).optional(),
});

export type TreeNode =
  | { type: "folder"; id: string; name: string; children: TreeNode[] }
  | {
      type: "table";
      id: string;
      /** How the tree opens, renames and deletes the table. */
      ref: TableRef;
      name: string;
      rowCount: number;
      sourceType: "upload" | "generated" | "external";
    }
  | { type: "script"; id: string; name: string; operationCount: number };

export const treeNodeSchema: z.ZodType<TreeNode> = z.lazy(() =>
  z.discriminatedUnion("type", [
    z.object({
      type: z.literal("folder"),
      id: z.string(),
      name: z.string(),
      children: z.array(treeNodeSchema),
    }),
    z.object({
      type: z.literal("table"),
      id: z.string(),
      ref: z.object({
        workspace: z.string(),
        folder: z.string(),
        kind: z.enum(["table", "result"]),
        id: z.string(),
      }),
      name: z.string(),
      rowCount: z.number(),
      sourceType: z.enum(["upload", "generated", "external"]),
    }),
    z.object({ type: z.literal("script"), id: z.string(), name: z.string(), operationCount: z.number() }),
  ]),
);

/**
 * An analysis as a saved script step holds it: its shape only. The type stays open because the
 * script editor also stores steps of plain command words (COUNT, TOTAL); an operation's type and
 * its configuration rules are checked by `operationSchema` before it runs.
 */
export const operationRecordSchema = z.object({
  id: z.string().min(1).optional(),
  type: z.string().min(1),
  inputTableIds: z.array(z.string()).max(64),
  configuration: z.record(z.string(), z.unknown()),
  output: z
    .object({
      type: z.enum(["table", "result"]),
      name: z.string().trim().min(1).max(160).optional(),
      folderId: z.string().optional(),
      openAfterRun: z.boolean().optional(),
      appendToExisting: z.boolean().optional(),
    })
    .optional(),
  label: z.string().max(300).optional(),
  tessraCommand: z.string().optional(),
});

export const scriptStepSchema = z.object({
  id: z.string(),
  operation: operationRecordSchema,
  inputBinding: z.record(z.string(), z.union([z.literal("table"), z.object({ fromStepId: z.string() })])),
  enabled: z.boolean(),
  note: z.string().max(1000).optional(),
});

export const scriptParameterSchema = z.object({
  name: z.string(),
  type: z.enum(COLUMN_TYPES),
  default: z.unknown().optional(),
  label: z.string().optional(),
});

/** What a saved script's body holds. */
export const scriptBodySchema = z.object({
  steps: z.array(scriptStepSchema),
  parameters: z.array(scriptParameterSchema).optional(),
  operations: z.array(z.string()).optional(),
});

export const scriptSchema = z.object({
  id: z.string(),
  workspaceId: z.string(),
  folderId: z.string(),
  name: trimmed(160, "Script name is required"),
  description: z.string().max(2000).optional(),
  parameters: z.array(scriptParameterSchema).optional(),
  operations: z.array(z.string()).optional(),
  steps: z.array(scriptStepSchema),
  version: z.number().int().min(0),
  lastExecutionId: z.string().nullable(),
  createdAt: z.string(),
  updatedAt: z.string(),
  createdBy: z.string(),
});

export type ScriptStep = z.infer<typeof scriptStepSchema>;
export type Script = z.infer<typeof scriptSchema>;
export type OperationRecord = z.infer<typeof operationRecordSchema>;

export const EXECUTION_STATUSES = ["queued", "processing", "completed", "failed", "cancelled"] as const;
export const FINAL_STATUSES = ["completed", "failed", "cancelled"] as const;

export const jobSchema = z.object({
  id: z.string(),
  status: z.enum(EXECUTION_STATUSES),
  progress: z.object({
    percent: z.number().min(0).max(100).nullable(),
    processed: z.number().optional(),
    total: z.number().optional(),
    message: z.string().optional(),
  }),
  cancellable: z.boolean(),
  createdAt: z.string(),
  updatedAt: z.string(),
});

export const activityEntrySchema = z.object({
  /** The log entry it shows. */
  id: z.object({ workspace: z.string(), folder: z.string(), entry: z.number() }),
  workspaceId: z.string(),
  at: z.string(),
  actorId: z.string(),
  kind: z.enum([
    "import",
    "operation",
    "script.run",
    "script.save",
    "export",
    "table.delete",
    "folder.create",
    "table.rename",
  ]),
  summary: z.string().min(1),
  operation: z.unknown().optional(),
  executionId: z.string().optional(),
  inputTableIds: z.array(z.string()).optional(),
  outputTableId: z.string().optional(),
});
export type ActivityEntry = z.infer<typeof activityEntrySchema>;
