// The forms of the operations that select records or reshape a table.
import type { OperationForms } from "..";

export const recordForms: OperationForms = {};
