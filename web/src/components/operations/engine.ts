// The operation model's checks and writers, as the dialog calls them.
import type { Table } from "../../domain/adapters";
import { compareOutputLabels, operationCommandResultFirst } from "../../domain/operations/commandText";
import type { OperationRecord } from "../../domain/operations/types";
import { distinctMessages, operationIssues as issuesOf } from "../../domain/operations/validate";

type Inputs = readonly (Table | undefined)[];

export const operationIssues = (record: OperationRecord, inputs: Inputs) =>
  distinctMessages(issuesOf(record, inputs));

export const resultFirstCommand = (record: OperationRecord, inputs: Inputs) =>
  operationCommandResultFirst(record, inputs);

export const compareLabels = (record: OperationRecord, inputs: Inputs) => compareOutputLabels(record, inputs);
