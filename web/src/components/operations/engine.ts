// The operation model's checks and writers, as the dialog calls them.
import type { Table } from "../../domain/adapters";
import type { OperationRecord } from "../../domain/operations/types";

type Inputs = readonly (Table | undefined)[];

export function operationIssues(_record: OperationRecord, _inputs: Inputs): string[] {
  return [];
}

export function resultFirstCommand(_record: OperationRecord, _inputs: Inputs): string | undefined {
  return undefined;
}

export function compareLabels(_record: OperationRecord, _inputs: Inputs): string[] {
  return [];
}
