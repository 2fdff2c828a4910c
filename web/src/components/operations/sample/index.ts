// The sample form and what the dialog says after a sample.
import type { OperationForms } from "../forms/registry";
import { NOT_AVAILABLE_TEXT } from "../../../domain/api";
import { initialSample, SAMPLE_RESULT_TEXT, UNAVAILABLE_METHODS } from "./model";
import { SampleForm } from "./SampleForm";

export const sampleForms: OperationForms = {
  sample: {
    title: "Sample",
    Form: SampleForm,
    initial: initialSample,
    // A saved step may still ask for a method the back end cannot run; Run says so before it starts.
    issues: (c) => (UNAVAILABLE_METHODS.has(c.method) ? [NOT_AVAILABLE_TEXT] : []),
    resultText: () => SAMPLE_RESULT_TEXT,
    resultTitle: (_c, ctx) => `${ctx.table?.name ?? "Sample"} — sample`,
  },
};
