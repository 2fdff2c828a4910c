// The forms of the operations that summarise a column or check a sequence.
import type { OperationForms } from "..";

export const summaryForms: OperationForms = {};
