// The forms of the operations that select records or reshape a table.
import { readMatchedValues } from "../../../../domain/operations/commandText";
import type { CleanConfig } from "../../../../domain/operations/types";
import type { FormContext, OperationForms } from "../registry";
import {
  allComputeValues,
  cleanClashes,
  cleanClashIssue,
  initialClean,
  initialCompute,
  initialExtract,
  initialMatchedValues,
  initialTranspose,
} from "./model";
import { ExtractForm, MatchedValuesForm, QueryForm, SortForm } from "./SelectForms";
import { CleanForm, ComputedForm, ComputeForm, ScheduleForm, TransposeForm } from "./ShapeForms";

const cleanIssues = (c: CleanConfig, ctx: FormContext) => {
  const issue = cleanClashIssue(cleanClashes(c, ctx.table?.columns ?? []));
  return issue ? [issue] : [];
};

export const recordForms: OperationForms = {
  extract: {
    title: "Extract Data",
    Form: ExtractForm,
    initial: (_t, prefill) => initialExtract(prefill),
    scope: true,
  },
  sort: { title: "Sort", Form: SortForm, initial: () => ({ keys: [] }) },
  query: { title: "Query", Form: QueryForm, initial: () => ({}) },
  matchedValues: {
    title: "Matched Values",
    Form: MatchedValuesForm,
    initial: initialMatchedValues,
    fromPrefill: readMatchedValues,
    scope: true,
  },
  clean: { title: "Clean", Form: CleanForm, initial: initialClean, scope: true, issues: cleanIssues },
  transpose: { title: "Transpose", Form: TransposeForm, initial: initialTranspose },
  computed: { title: "Computed column", Form: ComputedForm, initial: () => ({ name: "", expression: "" }) },
  compute: {
    title: "Compute interest",
    Form: ComputeForm,
    initial: initialCompute,
    scope: (c) => !allComputeValues(c),
  },
  schedule: {
    title: "Loan schedule",
    Form: ScheduleForm,
    initial: initialCompute,
    scope: (c) => !allComputeValues(c),
  },
};
