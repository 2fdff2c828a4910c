// The pivot table form of the operation dialog.
import { emptyPivot } from "../../../domain/operations/pivot";
import type { OperationForms } from "../forms/registry";
import { PivotBuilder } from "./PivotBuilder";

export const pivotForms: OperationForms = {
  pivot: {
    title: "Pivot table",
    Form: PivotBuilder,
    initial: () => emptyPivot(),
    wide: true,
  },
};
