// The forms of the operations that summarise a column or check a sequence.
import type { OperationForms } from "../registry";
import {
  initialAge,
  initialBenford,
  initialClassify,
  initialDuplicates,
  initialFrequencyCheck,
  initialGaps,
  initialSequence,
  initialStatistics,
  initialStratify,
  initialSummarize,
  initialSuspiciousDateOrder,
  prepareStratify,
  profileRange,
  statisticsReady,
} from "./model";
import { FrequencyCheckForm, GapsForm, SequenceForm, SuspiciousDateOrderForm } from "./SequenceForms";
import {
  AgeForm,
  BenfordForm,
  ClassifyForm,
  DuplicatesForm,
  StatisticsForm,
  StratifyForm,
  SummarizeForm,
} from "./SummaryForms";

export const summaryForms: OperationForms = {
  statistics: {
    title: "Statistics",
    Form: StatisticsForm,
    initial: initialStatistics,
    resultText: (c) => statisticsReady(c.columns.length),
    resultTitle: (_c, ctx) => `Statistics — ${ctx.table?.name ?? ""}`,
  },
  summarize: { title: "Summarize", Form: SummarizeForm, initial: initialSummarize },
  classify: { title: "Classify", Form: ClassifyForm, initial: initialClassify },
  duplicates: { title: "Duplicates", Form: DuplicatesForm, initial: initialDuplicates },
  stratify: {
    title: "Stratify",
    Form: StratifyForm,
    initial: initialStratify,
    needsProfile: true,
    prepare: (c, ctx) =>
      prepareStratify(
        c,
        profileRange(
          ctx.profile,
          ctx.table?.columns.find((x) => x.name === c.column),
        ),
        ctx.profilePending,
      ),
  },
  benford: { title: "Benford", Form: BenfordForm, initial: initialBenford },
  age: { title: "Age", Form: AgeForm, initial: (t) => initialAge(t) },
  gaps: { title: "Gaps", Form: GapsForm, initial: initialGaps, scope: true },
  sequence: { title: "Sequence", Form: SequenceForm, initial: initialSequence },
  suspiciousDateOrder: {
    title: "Suspicious Date Order",
    Form: SuspiciousDateOrderForm,
    initial: initialSuspiciousDateOrder,
  },
  frequencyCheck: { title: "Frequency check", Form: FrequencyCheckForm, initial: initialFrequencyCheck },
};
