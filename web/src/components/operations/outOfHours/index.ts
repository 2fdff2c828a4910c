// The out-of-week postings form.
import { outOfWeekDefaults } from "../../../domain/operations/outOfHours";
import type { OperationForms } from "../forms/registry";
import { OutOfHoursForm } from "./OutOfHoursForm";

export const outOfHoursForms: OperationForms = {
  outOfHours: {
    title: "Out-of-week postings",
    Form: OutOfHoursForm,
    initial: (table) => outOfWeekDefaults(table),
  },
};
