// The dialog of one operation on its input tables: the type's form, then the run and what it made.
// Its host mounts with the other dialog hosts and shows whatever the operation request store asks.
import * as Dialog from "@radix-ui/react-dialog";
import { useQueries, useQuery } from "@tanstack/react-query";
import { Loader2, X } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { toast } from "sonner";
import type { Table } from "../../domain/adapters";
import { api } from "../../domain/api";
import { executionMemory } from "../../domain/executions";
import { useCurrentWorkspace } from "../../domain/hooks";
import {
  OPERATION_TYPES,
  type OperationRecord,
  type OperationType,
  operationLabel,
  type Scope,
} from "../../domain/operations/types";
import { queryKeys } from "../../domain/queryKeys";
import { randomId } from "../../domain/format";
import { useJobsStore } from "../../domain/stores/jobs";
import { usePreviewsStore } from "../../domain/stores/previews";
import { type OperationDialogRequest, useOperationDialogStore } from "../../domain/stores/requests";
import { openTabAndGoToWorkspace, useTabsStore } from "../../domain/stores/tabs";
import { pressedOnJobs } from "../dialogs/Modal";
import { StatusBadge } from "../StatusBadge";
import { ConditionSection } from "./forms/shared";
import { type FormContext, type OperationForm, operationForm, type ProfileData } from "./forms";
import { clock, inputLine, isBusy, isFinished, phaseBadge, progressText } from "./dialogModel";
import { compareLabels, operationIssues, resultFirstCommand } from "./engine";
import { OPERATION_ICONS } from "./operationIcons";
import { useResultLabels } from "./resultLabel";
import { parseTableKey, readTableKey } from "../../domain/ipc/ids";
import { initialRunState, type Notice, type RunDeps, runOperation, type RunState } from "./runOperation";

const NO_DIALOG = new Set<string>(["import", "export", "filter"]);

export function OperationDialogHost() {
  const request = useOperationDialogStore((s) => s.request);
  if (
    !request ||
    NO_DIALOG.has(request.type) ||
    !(OPERATION_TYPES as readonly string[]).includes(request.type)
  )
    return null;
  return <OperationDialog key={requestKey(request)} request={request} />;
}

// A new request object is a new dialog, even for the same type and table.
const keys = new WeakMap<object, string>();
function requestKey(request: OperationDialogRequest): string {
  let key = keys.get(request);
  if (!key) {
    key = randomId("dlg");
    keys.set(request, key);
  }
  return key;
}

function notify(n: Notice) {
  if (n.kind === "message") {
    toast(n.text, {
      // A command of several lines reads line by line, as it is run.
      description: n.description && <span className="toast-command">{n.description}</span>,
      action: n.copy
        ? { label: "Copy", onClick: () => void navigator.clipboard?.writeText(n.copy!) }
        : undefined,
    });
  } else toast[n.kind](n.text);
}

function commandOfResult(tableId: string): string | undefined {
  const previews = usePreviewsStore.getState().previews;
  for (const tab of useTabsStore.getState().tabs) {
    if (tab.kind !== "preview") continue;
    const record = previews[tab.previewId];
    if (record?.resultTableId === tableId && typeof record.tessraCommand === "string")
      return record.tessraCommand;
  }
  return undefined;
}

function useInputs(workspaceId: string | undefined, ids: string[]) {
  const list = useQuery({
    queryKey: queryKeys.tables.list({ workspaceId }),
    queryFn: () => api.tables.list({ workspaceId }),
    enabled: workspaceId !== undefined,
  });
  const tables = list.data?.items ?? [];
  const missing = ids.filter((id) => !tables.some((t) => t.id === id));
  // An operation keeps its inputs in their text form: read here, where the dialog takes them up.
  const fetched = useQueries({
    queries: missing.map((id) => {
      const ref = readTableKey(id);
      return {
        queryKey: ref ? queryKeys.tables.detail(ref) : ["tables", "detail", id],
        // A text that names no table fails as the back end would: "not a table in this workspace".
        queryFn: () => api.tables.get(ref ?? parseTableKey(id)),
        enabled: !list.isLoading,
      };
    }),
  });
  const inputs = ids.map(
    (id) => tables.find((t) => t.id === id) ?? (fetched[missing.indexOf(id)]?.data as Table | undefined),
  );
  const settled = !list.isLoading && fetched.every((q) => !q.isLoading);
  return { tables, inputs, settled };
}

function OperationDialog({ request }: { request: OperationDialogRequest }) {
  const type = request.type as OperationType;
  const label = operationLabel(type);
  const form = operationForm(type) as OperationForm | undefined;
  const { current } = useCurrentWorkspace();
  const [inputTableIds, setInputTableIds] = useState(request.prefill?.inputTableIds ?? request.inputTableIds);
  const named = useResultLabels();
  const loaded = useInputs(current?.id, inputTableIds);
  const { tables, settled } = loaded;
  const inputs = loaded.inputs.map(named);
  const table = inputs[0];
  const [configuration, setConfiguration] = useState<OperationRecord["configuration"] | undefined>(undefined);
  const [state, setState] = useState<RunState>(initialRunState);
  const content = useRef<HTMLDivElement>(null);
  const errorList = useRef<HTMLUListElement>(null);
  // Run answered with messages: bring them into view, however far down the form the user was.
  useEffect(() => {
    if (state.errors.length > 0) errorList.current?.scrollIntoView({ block: "nearest" });
  }, [state.errors]);
  const update = (patch: Partial<RunState>) => setState((s) => ({ ...s, ...patch }));

  useEffect(() => {
    if (configuration !== undefined || !form || (!table && !settled)) return;
    const prefilled = request.prefill?.configuration;
    if (prefilled)
      setConfiguration(
        form.fromPrefill ? form.fromPrefill(prefilled) : (prefilled as OperationRecord["configuration"]),
      );
    else setConfiguration(form.initial(table, request.prefill));
  }, [configuration, form, table, settled, request.prefill]);

  const first = table?.ref;
  const profileQuery = useQuery({
    queryKey: first ? queryKeys.tables.profile(first) : ["tables", "profile", null],
    queryFn: () => api.tables.profile(first!),
    enabled: form?.needsProfile === true && first !== undefined,
  });
  const profile = (profileQuery.data as { profile?: ProfileData } | undefined)?.profile;

  const context: FormContext = { table, inputs, tables, inputTableIds, setInputTableIds };
  const job = useJobsStore((s) => s.jobs.find((j) => j.id === state.jobId));
  const phase = state.phase;
  const busy = isBusy(phase);

  const [now, setNow] = useState(Date.now());
  useEffect(() => {
    if (phase === "configure" || isFinished(phase)) return;
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, [phase]);
  const since = Math.min(state.startedAt ?? now, job?.createdAt ?? Infinity);
  const elapsed = clock((state.endedAt ?? now) - since);

  const close = () => {
    if (busy) return;
    if (useOperationDialogStore.getState().request === request) useOperationDialogStore.getState().close();
  };

  const run = async () => {
    if (!form || configuration === undefined || busy || phase === "running") return;
    let config = configuration;
    if (form.prepare) {
      const prepared = form.prepare(config, { ...context, profile, profilePending: profileQuery.isLoading });
      if ("notice" in prepared) {
        toast.info(prepared.notice);
        return;
      }
      config = prepared.configuration;
    }
    const deps: RunDeps = {
      validate: operationIssues,
      commandText: resultFirstCommand,
      compareLabels,
      run: (req) => api.tessra.run(req),
      jobs: useJobsStore.getState(),
      notify,
      openPreview(record) {
        const id = randomId("prv");
        usePreviewsStore.getState().addPreview(id, record);
        openTabAndGoToWorkspace({ kind: "preview", previewId: id, title: String(record.title) });
        return id;
      },
      openTable: (table, title) => void openTabAndGoToWorkspace({ kind: "table", table, title }),
      commandOfResult,
      rememberExecution: (e) => executionMemory.remember(e),
      isActive: () => useOperationDialogStore.getState().request === request,
      close: () => useOperationDialogStore.getState().close(),
      update,
      now: () => Date.now(),
      newId: randomId,
    };
    await runOperation(
      {
        type,
        label,
        inputTableIds,
        configuration: config,
        output: { type: "result" },
        inputs,
        workspaceId: current?.id,
        formIssues: form.issues?.(config, context) ?? [],
        resultText: form.resultText?.(config, context),
        resultTitle: form.resultTitle?.(config, context),
      },
      deps,
    );
  };

  const reset = () => setState(initialRunState());
  const runAgain = () => {
    reset();
    void run();
  };
  const viewResult = () => {
    const id = state.previewIds[0];
    const record = id ? usePreviewsStore.getState().previews[id] : undefined;
    if (id && record) {
      const title = state.resultTitle ?? String(record.title);
      usePreviewsStore.getState().updatePreview(id, { title });
      const tab = openTabAndGoToWorkspace({ kind: "preview", previewId: id, title });
      useTabsStore.getState().renameTab(tab, title);
    }
    close();
  };
  const openTable = () => {
    if (state.writtenTable)
      openTabAndGoToWorkspace({
        kind: "table",
        table: state.writtenTable.table,
        title: state.writtenTable.name,
      });
    close();
  };

  const Icon = OPERATION_ICONS[type];
  const badge = phaseBadge(phase);
  const showScope =
    form !== undefined &&
    configuration !== undefined &&
    (typeof form.scope === "function" ? form.scope(configuration) : form.scope === true);

  return (
    <Dialog.Root open onOpenChange={(open) => !open && close()}>
      <Dialog.Portal>
        <Dialog.Overlay className="dialog-overlay" />
        <Dialog.Content
          className={form?.wide ? "dialog operation-dialog wide" : "dialog operation-dialog"}
          ref={content}
          data-testid="operation-dialog"
          data-phase={phase}
          onPointerDownOutside={(e) => (busy || pressedOnJobs(e)) && e.preventDefault()}
          onEscapeKeyDown={(e) => {
            if (busy || escapeStaysInside(e.target, content.current)) e.preventDefault();
          }}
        >
          <form
            // The dialog checks every value itself and says why Run did not run; the browser's own
            // range check would block the submit without a word.
            noValidate
            onSubmit={(e) => {
              e.preventDefault();
              if (phase === "configure") void run();
            }}
          >
            <div className="dialog-head">
              <Dialog.Title className="dialog-title operation-title">
                <Icon size={16} aria-hidden /> {form?.title ?? label}
              </Dialog.Title>
              {badge && <StatusBadge status={badge} />}
              <div className="spacer" />
              {!busy && (
                <Dialog.Close className="icon-btn" aria-label="Close">
                  <X size={16} aria-hidden />
                </Dialog.Close>
              )}
            </div>
            <Dialog.Description className="dialog-text">{inputLine(inputs)}</Dialog.Description>
            <div className="dialog-body operation-body">
              {(phase === "configure" || busy) && (
                <>
                  {state.errors.length > 0 && (
                    <ul className="form-errors" role="alert" data-testid="operation-errors" ref={errorList}>
                      {state.errors.map((m) => (
                        <li key={m}>{m}</li>
                      ))}
                    </ul>
                  )}
                  {!form ? (
                    <p className="muted">This operation has no form in this window yet.</p>
                  ) : configuration === undefined ? (
                    <p className="muted">
                      <Loader2 size={14} className="spin" aria-hidden /> Loading the table…
                    </p>
                  ) : (
                    <fieldset className="operation-form" disabled={busy}>
                      <form.Form
                        {...context}
                        configuration={configuration}
                        onChange={setConfiguration}
                        disabled={busy}
                      />
                      {showScope && (
                        <ScopeSection
                          scope={(configuration as { scope?: Scope }).scope}
                          columns={table?.columns ?? []}
                          onChange={(scope) =>
                            setConfiguration({ ...configuration, scope } as OperationRecord["configuration"])
                          }
                        />
                      )}
                    </fieldset>
                  )}
                </>
              )}
              {phase === "running" && (
                <div className="run-status" data-testid="operation-running">
                  <p>
                    <Loader2 size={16} className="spin" aria-hidden />{" "}
                    {job?.cancellable === false ? "Cancelling…" : job?.progress.message || "Working…"}
                  </p>
                  {progressText(job?.progress) && <p>{progressText(job?.progress)}</p>}
                  <p className="muted">Elapsed {elapsed}</p>
                  <p className="muted">
                    You can close this window: the run continues under Jobs and its result opens when it
                    finishes.
                  </p>
                </div>
              )}
              {phase === "completed" && (
                <div className="run-status">
                  <p>
                    {state.writtenTable
                      ? `Wrote to ${state.writtenTable.name}`
                      : (state.resultText ?? "Completed")}
                  </p>
                  <p className="muted">Finished in {elapsed}</p>
                </div>
              )}
              {(phase === "failed" || phase === "cancelled") && (
                <div className="run-status" role="alert" data-testid="operation-failure">
                  <p className="field-label">{phase === "failed" ? "This operation failed" : "Cancelled"}</p>
                  {state.runError && <p>{state.runError}</p>}
                  <p className="muted">After {elapsed}</p>
                </div>
              )}
            </div>
            <div className="dialog-foot">
              {phase === "running" && (
                <>
                  <button
                    type="button"
                    className="btn"
                    disabled={!job?.cancellable}
                    onClick={() => state.jobId && useJobsStore.getState().cancel(state.jobId)}
                  >
                    Cancel job
                  </button>
                  <button type="button" className="btn" onClick={close}>
                    Run in background
                  </button>
                </>
              )}
              {isFinished(phase) && (
                <>
                  <button type="button" className="btn" onClick={close}>
                    Close
                  </button>
                  {phase !== "completed" && (
                    <button type="button" className="btn" onClick={() => update({ phase: "configure" })}>
                      Edit configuration
                    </button>
                  )}
                  <button type="button" className="btn" onClick={runAgain}>
                    Run again
                  </button>
                  {phase === "completed" && state.writtenTable && (
                    <button type="button" className="btn primary" onClick={openTable}>
                      Open table
                    </button>
                  )}
                  {phase === "completed" && !state.writtenTable && state.resultText && (
                    <button type="button" className="btn primary" onClick={viewResult}>
                      View result
                    </button>
                  )}
                  {phase === "failed" && (
                    <button type="button" className="btn primary" onClick={() => void run()}>
                      Retry
                    </button>
                  )}
                </>
              )}
              {(phase === "configure" || busy) && (
                <>
                  <button type="button" className="btn" disabled={busy} onClick={close}>
                    Cancel
                  </button>
                  <button
                    type="submit"
                    className="btn primary"
                    disabled={busy || configuration === undefined}
                    aria-busy={busy}
                  >
                    {busy && <Loader2 size={14} className="spin" aria-hidden />}
                    Run
                  </button>
                </>
              )}
            </div>
          </form>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

/**
 * Whether Escape belongs to something open inside the dialog (a column or value picker, a
 * suggestion list, a field being renamed), which closes on its own while the dialog stays.
 */
function escapeStaysInside(target: EventTarget | null, dialog: Element | null): boolean {
  const el = target instanceof Element ? target : null;
  if (el?.closest('[aria-expanded="true"], .popover, [data-escape-closes]')) return true;
  return dialog?.querySelector(".popover") != null;
}

/** "Advanced": process only the first records, and stop once a condition no longer holds. */
export function ScopeSection({
  scope,
  columns,
  onChange,
}: {
  scope: Scope | undefined;
  columns: Table["columns"];
  onChange(scope: Scope | undefined): void;
}) {
  const set = (patch: Partial<Scope>) => {
    const next = { ...scope, ...patch };
    if (next.first === undefined) delete next.first;
    if (next.while === undefined) delete next.while;
    onChange(Object.keys(next).length > 0 ? next : undefined);
  };
  return (
    <details className="form-section scope-section" open={scope !== undefined}>
      <summary>Advanced</summary>
      <label className="field inline">
        <span>Process only the first</span>
        <input
          className="input narrow"
          type="number"
          min={1}
          placeholder="all"
          value={scope?.first ?? ""}
          onChange={(e) => {
            const n = Number(e.target.value);
            set({ first: e.target.value.trim() !== "" && Number.isInteger(n) && n > 0 ? n : undefined });
          }}
        />
        <span>records (blank = all)</span>
      </label>
      <ConditionSection
        label="Stop when this condition is no longer true (While…)"
        condition={scope?.while}
        columns={columns}
        onChange={(w) => set({ while: w })}
      />
    </details>
  );
}
