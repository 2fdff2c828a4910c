// The forms of the operations that read more than one table.
import type { OperationForms } from "../forms/registry";
import { CompareForm } from "./CompareForm";
import { ConsolidateForm, selectedTables } from "./ConsolidateForm";
import { JoinForm } from "./JoinForm";
import { compareResultTitle, consolidateIssues, postActivationDefaults } from "./model";
import { findTable } from "./parts";
import { PostActivationForm } from "./PostActivationForm";

export const twoTableForms: OperationForms = {
  join: {
    title: "Join",
    Form: JoinForm,
    initial: () => ({
      joinType: "inner",
      manyToMany: false,
      keys: [],
      collision: { leftSuffix: "_left", rightSuffix: "_right" },
    }),
    scope: true,
  },
  compare: {
    title: "Compare",
    Form: CompareForm,
    initial: () => ({
      keys: [],
      include: { matched: true, differing: false, onlyInA: true, onlyInB: true },
      layout: "single",
      options: { caseInsensitive: false, trim: true },
    }),
    resultText: () => "Matched, differing and only-in-A/B counts are ready.",
    resultTitle: (_config, context) =>
      compareResultTitle(context.table, findTable(context.inputTableIds[1], context.tables, context.inputs)),
  },
  consolidate: {
    title: "Consolidate",
    Form: ConsolidateForm,
    initial: () => ({ columnPolicy: "exact", matchBy: "name", addSourceColumn: true }),
    issues: (config, context) => consolidateIssues({ ...config, matchBy: "name" }, selectedTables(context)),
  },
  postActivation: {
    title: "Post-activation transaction",
    Form: PostActivationForm,
    // The accounts table of a prefill is known only once it loads; the form fills its defaults then.
    initial: (table) => postActivationDefaults(table, undefined),
    issues: (config, context) =>
      !config.sameTable && findTable(context.inputTableIds[1], context.tables, context.inputs) === undefined
        ? ["Choose the accounts table"]
        : [],
  },
};
