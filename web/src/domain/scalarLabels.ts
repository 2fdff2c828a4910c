// What the script variables of this window's runs mean ("TOTAL1" is "Total of Amount"): the command
// log keeps only the variables' names, so the history names them by what the runs said. In memory.
import type { ScalarItem } from "./runner";

const labels = new Map<string, string>();

export function rememberScalarLabels(items: ScalarItem[]) {
  for (const i of items) if (i.label) labels.set(i.var, i.label);
}

export const scalarLabel = (name: string) => labels.get(name);
