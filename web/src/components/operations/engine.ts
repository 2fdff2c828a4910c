// The operation model's checks and writers, as the dialog calls them.
import type { Table } from "../../domain/adapters";
import { compareOutputLabels, operationCommandResultFirst } from "../../domain/operations/commandText";
import type { OperationRecord } from "../../domain/operations/types";

type Inputs = readonly (Table | undefined)[];

export function operationIssues(_record: OperationRecord, _inputs: Inputs): string[] {
  return [];
}

export const resultFirstCommand = (record: OperationRecord, inputs: Inputs) => operationCommandResultFirst(record, inputs);

export const compareLabels = (record: OperationRecord, inputs: Inputs) => compareOutputLabels(record, inputs);
