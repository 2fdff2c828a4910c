// The sample form and what the dialog says after a sample.
import type { OperationForms } from "../forms";
import { initialSample, SAMPLE_RESULT_TEXT } from "./model";
import { SampleForm } from "./SampleForm";

export const sampleForms: OperationForms = {
  sample: {
    title: "Sample",
    Form: SampleForm,
    initial: initialSample,
    resultText: () => SAMPLE_RESULT_TEXT,
    resultTitle: (_c, ctx) => `${ctx.table?.name ?? "Sample"} — sample`,
  },
};
