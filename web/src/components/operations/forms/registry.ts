// The operation forms, by operation type. The dialog looks a type up here for its title, its form,
// the configuration a new dialog starts with, and the table-aware checks the form adds to the
// type's own rules. Each group of forms registers itself in `./index.ts`; this module imports none
// of them, so a form can use the types below without importing the forms it sits beside.
import type { ComponentType } from "react";
import type { Table } from "../../../domain/adapters";
import type { OperationConfigurations, OperationType } from "../../../domain/operations/types";
import type { OperationDialogRequest } from "../../../domain/stores/requests";

/** What every form is told about its inputs. */
export interface FormContext {
  /** The first input table, once it has loaded. */
  table: Table | undefined;
  /** The record of each input, in order; an entry is missing while it loads or when it is gone. */
  inputs: (Table | undefined)[];
  /** The current workspace's tables, for forms that choose further inputs. */
  tables: Table[];
  inputTableIds: string[];
  /** Forms that choose further inputs (two-table forms) change the inputs through this. */
  setInputTableIds(ids: string[]): void;
}

export interface OperationFormProps<T extends OperationType = OperationType> extends FormContext {
  configuration: OperationConfigurations[T];
  onChange(configuration: OperationConfigurations[T]): void;
  /** True while the dialog validates or submits. */
  disabled: boolean;
}

/** The part of a table profile the forms read. */
export interface ProfileData {
  columns: { columnId: string; kind?: string; min?: unknown; max?: unknown }[];
}
export interface PrepareContext extends FormContext {
  profile: ProfileData | undefined;
  profilePending: boolean;
}

export type Prefill = NonNullable<OperationDialogRequest["prefill"]>;

/** The outcome of `prepare`: the configuration to run, or a notice that stops the run. */
export type Prepared<T extends OperationType> =
  { configuration: OperationConfigurations[T] } | { notice: string };

export interface OperationForm<T extends OperationType = OperationType> {
  title: string;
  Form: ComponentType<OperationFormProps<T>>;
  /** Reads a prefill's configuration, such as an older saved form, before the dialog starts with it. */
  fromPrefill?(configuration: unknown): OperationConfigurations[T];
  /** The configuration a dialog starts with when no prefill configuration is given. */
  initial(table: Table | undefined, prefill?: Prefill): OperationConfigurations[T];
  /** Whether the dialog shows its "Advanced" scope section. */
  scope?: boolean | ((configuration: OperationConfigurations[T]) => boolean);
  /** The pivot builder needs room. */
  wide?: boolean;
  /** Checks that need the tables, added to the type's own validation issues. */
  issues?(configuration: OperationConfigurations[T], context: FormContext): string[];
  /** The dialog reads the input table's profile for `prepare`. */
  needsProfile?: boolean;
  /** Last changes before the run, such as a range read from the profile; a notice stops the run. */
  prepare?(configuration: OperationConfigurations[T], context: PrepareContext): Prepared<T>;
  /** The text shown after a run that produced a result. */
  resultText?(configuration: OperationConfigurations[T], context: FormContext): string | undefined;
  /** The title of the tab "View result" opens, when the form names it itself. */
  resultTitle?(configuration: OperationConfigurations[T], context: FormContext): string;
}

export type OperationForms = { [T in OperationType]?: OperationForm<T> };

const registered: OperationForms = {};

/** Adds a group of forms; a type registered twice keeps the later form. */
export function registerForms(forms: OperationForms): void {
  Object.assign(registered, forms);
}

export const OPERATION_FORMS: Readonly<OperationForms> = registered;

export function operationForm<T extends OperationType>(type: T): OperationForm<T> | undefined {
  return registered[type] as OperationForm<T> | undefined;
}
