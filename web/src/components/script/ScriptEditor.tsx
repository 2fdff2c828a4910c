// The script tab: the ordered steps of a saved script, each a typed operation edited with the form of
// the operation dialog, kept in the tab until saved with a new version, run step after step, with
// the runs of this session listed under History.
import {
  DndContext,
  type DragEndEvent,
  KeyboardSensor,
  PointerSensor,
  closestCenter,
  useSensor,
  useSensors,
} from "@dnd-kit/core";
import {
  SortableContext,
  sortableKeyboardCoordinates,
  useSortable,
  verticalListSortingStrategy,
} from "@dnd-kit/sortable";
import { CSS } from "@dnd-kit/utilities";
import * as Menu from "@radix-ui/react-dropdown-menu";
import { useQuery } from "@tanstack/react-query";
import { AlertTriangle, GripVertical, Loader2, MoreHorizontal } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { toast } from "sonner";
import type { Table } from "../../domain/adapters";
import { api } from "../../domain/api";
import { executionMemory } from "../../domain/executions";
import { openResultPreview } from "../../domain/commandRun";
import { readTableKey } from "../../domain/ipc/ids";
import { formatDate, formatRelative, randomId } from "../../domain/format";
import { useRefresh } from "../../domain/hooks";
import { userMessage } from "../../domain/ipc/errors";
import type { OperationRecord, OperationType, Scope } from "../../domain/operations/types";
import { invalidations, queryKeys } from "../../domain/queryKeys";
import type { Script, ScriptStep } from "../../domain/schemas";
import type { ScriptExecution } from "../../domain/scriptRun";
import { CommandRegistry } from "../../domain/shortcuts";
import { openTabAndGoToWorkspace, type ScriptTab, useTabsStore } from "../../domain/stores/tabs";
import { ErrorPanel } from "../ErrorPanel";
import { type FormContext, operationForm } from "../operations/forms";
import { OPERATION_ICONS } from "../operations/operationIcons";
import { ScopeSection } from "../operations/OperationDialog";
import { commandSentToast } from "./commandToast";
import { hasLineErrors, type LineErrors, TextView } from "./TextView";
import { useRunScript } from "./useRunScript";
import {
  bindingValues,
  isStepValue,
  moveStep,
  newStep,
  offeredInputs,
  STEP_OPERATION_TYPES,
  stepCommand,
  stepErrors,
  stepInputs,
  stepLabel,
  stepPreview,
  stepTypeOf,
  UNAVAILABLE_STEP,
  withBindingValues,
} from "./steps";

export function ScriptEditor({ tab }: { tab: ScriptTab }) {
  const query = useQuery({
    queryKey: queryKeys.scripts.detail(tab.scriptId),
    queryFn: () => api.scripts.get(tab.scriptId),
  });
  if (query.isLoading)
    return (
      <div className="skeleton-list" data-testid="script-loading">
        <div className="skeleton-row" />
      </div>
    );
  if (query.error || !query.data) {
    return (
      <ErrorPanel
        title="Could not load the script"
        error={query.error}
        onRetry={() => void query.refetch()}
      />
    );
  }
  return <LoadedScript tab={tab} script={query.data} />;
}

function useWorkspaceTables(workspaceId: string) {
  return useQuery({
    queryKey: queryKeys.tables.list({ workspaceId }),
    queryFn: () => api.tables.list({ workspaceId }),
  });
}

/** The checks a step's form adds, which need its tables. */
function formIssues(steps: ScriptStep[], tables: Table[]) {
  return (step: ScriptStep) => (op: OperationRecord, inputs: (Table | undefined)[]) => {
    const form = operationForm(op.type);
    if (!form?.issues) return [];
    const index = steps.indexOf(step);
    const context: FormContext = {
      table: inputs[0],
      inputs,
      tables: offeredInputs(steps, index, tables),
      inputTableIds: bindingValues(step),
      setInputTableIds: () => {},
    };
    return form.issues(op.configuration as never, context);
  };
}

/** A step whose form needs room (the pivot builder) narrows the other columns while it is edited. */
const isWide = (step: ScriptStep) => {
  const type = stepTypeOf(step);
  return type !== undefined && operationForm(type)?.wide === true;
};

function LoadedScript({ tab, script }: { tab: ScriptTab; script: Script }) {
  const store = useTabsStore.getState;
  const refresh = useRefresh();
  const runScript = useRunScript();
  const tables = useWorkspaceTables(script.workspaceId).data?.items ?? [];
  const steps = (tab.draftSteps as ScriptStep[] | undefined) ?? script.steps;
  const [selected, setSelected] = useState<string | null>(null);
  const [view, setView] = useState<"steps" | "history">("steps");
  const [saving, setSaving] = useState(false);
  const [saveError, setSaveError] = useState<string | null>(null);
  const [running, setRunning] = useState(false);
  const [execution, setExecution] = useState<ScriptExecution | null>(null);
  const [lineErrors, setLineErrors] = useState<LineErrors>({ lines: {}, blocks: {} });
  const seenVersion = useRef(script.version);

  // A newer version (saved here or elsewhere) replaces whatever draft the tab held.
  useEffect(() => {
    if (seenVersion.current === script.version) return;
    seenVersion.current = script.version;
    store().setScriptDraftSteps(tab.id, undefined);
    store().setScriptDirty(tab.id, false);
  }, [script.version, store, tab.id]);

  const edit = (next: ScriptStep[]) => {
    store().setScriptDraftSteps(tab.id, next);
    store().setScriptDirty(tab.id, true);
  };
  const errorsOf = (list: ScriptStep[]) => {
    const extra = formIssues(list, tables);
    return list.map((s) => stepErrors(s, list, tables, extra(s)));
  };
  const errors = errorsOf(steps);
  // A line of the text view that does not read yet holds the save back as a step error does.
  const textErrors = (list: ScriptStep[]) =>
    (tab.viewAsText ?? false) && hasLineErrors(lineErrors, list, tab.textComposer);
  const hasErrors = errors.some((e) => e.length > 0) || textErrors(steps);
  const current = steps.find((s) => s.id === selected) ?? steps[0];

  // What the tab holds right now: a line committed by the key that saves is already in the store.
  const latest = () => {
    const t = store().tabs.find((x) => x.id === tab.id);
    const draft = t?.kind === "script" ? (t.draftSteps as ScriptStep[] | undefined) : undefined;
    return { steps: draft ?? script.steps, dirty: t?.kind === "script" ? t.dirty : false };
  };

  const save = async () => {
    const now = latest();
    const blocked = errorsOf(now.steps).some((e) => e.length > 0) || textErrors(now.steps);
    if (saving || !now.dirty || blocked) return;
    setSaving(true);
    setSaveError(null);
    try {
      const withCommands = now.steps.map((s) => {
        const command = stepCommand(s, now.steps, tables);
        return { ...s, operation: { ...s.operation, tessraCommand: command } };
      });
      for (const s of withCommands)
        if (s.operation.tessraCommand) commandSentToast(s.operation.tessraCommand);
      const saved = await api.scripts.update({
        ...script,
        id: script.id,
        steps: withCommands,
        version: script.version,
      });
      seenVersion.current = saved.version;
      store().setScriptDraftSteps(tab.id, undefined);
      store().setScriptDirty(tab.id, false);
      await refresh([...invalidations.scriptSaved()]);
      toast.success(`Saved ${saved.name} (v${saved.version})`);
    } catch (e) {
      setSaveError(userMessage(e));
    } finally {
      setSaving(false);
    }
  };

  const canRun = !running && !tab.dirty && steps.length > 0;
  const run = async () => {
    if (!canRun) return;
    setRunning(true);
    setView("steps");
    try {
      const done = await runScript(script);
      if (done) setExecution(done);
    } finally {
      setRunning(false);
    }
  };

  // The keys of the script tab: save, and run once saved.
  const keys = useRef({ save, run });
  keys.current = { save, run };
  useEffect(
    () =>
      CommandRegistry.register(`script:${tab.id}`, [
        {
          id: "script.save",
          title: "Save script",
          group: "actions",
          run: () => {
            // A line still being typed in the text view is committed when it loses the keyboard.
            const active = document.activeElement;
            if (active instanceof HTMLElement) active.blur();
            void keys.current.save();
          },
        },
        { id: "run", title: "Run script", group: "actions", run: () => void keys.current.run() },
      ]),
    [tab.id],
  );

  const last = execution ?? (executionMemory.newest(script.id) as ScriptExecution | undefined) ?? null;
  const sensors = useSensors(
    useSensor(PointerSensor, { activationConstraint: { distance: 4 } }),
    useSensor(KeyboardSensor, { coordinateGetter: sortableKeyboardCoordinates }),
  );
  const onDragEnd = (e: DragEndEvent) => {
    if (!e.over || e.active.id === e.over.id) return;
    const from = steps.findIndex((s) => s.id === e.active.id);
    const to = steps.findIndex((s) => s.id === e.over!.id);
    edit(moveStep(steps, from, to));
  };

  return (
    <div className="script-editor" data-testid="script-editor">
      <div className="script-head">
        <h2>{script.name}</h2>
        <span className="badge">v{script.version}</span>
        {tab.dirty && <span className="dirty-dot" title="Unsaved changes" aria-label="Unsaved changes" />}
        <span className="muted">
          {steps.length} {steps.length === 1 ? "step" : "steps"} · Updated {formatDate(script.updatedAt)}
        </span>
        <span className="spacer" />
        {saveError && (
          <span className="field-error" role="alert">
            {saveError}
          </span>
        )}
        {tab.dirty && (
          <button
            type="button"
            className="btn"
            disabled={saving}
            onClick={() => {
              store().setScriptDraftSteps(tab.id, undefined);
              store().setScriptDirty(tab.id, false);
            }}
          >
            Discard
          </button>
        )}
        <button
          type="button"
          className="btn"
          disabled={!tab.dirty || saving || hasErrors}
          title={hasErrors ? "Fix the highlighted step errors first" : undefined}
          onClick={() => void save()}
        >
          {saving ? "Saving…" : "Save"}
        </button>
        <button type="button" className="btn primary" disabled={!canRun} onClick={() => void run()}>
          {running && <Loader2 size={14} className="spin" aria-hidden />}
          {running ? "Running…" : "Run"}
        </button>
      </div>
      {last && (
        <div className="last-run" data-testid="last-run">
          Last run <span className={`badge status-${last.status}`}>{last.status}</span>
          {last.error && <span className="field-error"> {last.error.message}</span>}
        </div>
      )}
      <div className="row script-views" role="tablist">
        <button
          type="button"
          role="tab"
          aria-selected={view === "steps"}
          className={`btn${view === "steps" ? " primary" : ""}`}
          onClick={() => setView("steps")}
        >
          Steps
        </button>
        <button
          type="button"
          role="tab"
          aria-selected={view === "history"}
          className={`btn${view === "history" ? " primary" : ""}`}
          onClick={() => setView("history")}
        >
          History
        </button>
        {view === "steps" && (
          <label className="row view-as-text">
            <input
              type="checkbox"
              role="switch"
              checked={tab.viewAsText ?? false}
              onChange={(e) => {
                setLineErrors({ lines: {}, blocks: {} });
                store().setScriptViewAsText(tab.id, e.target.checked);
              }}
            />{" "}
            View as text
          </label>
        )}
      </div>
      {view === "history" ? (
        <History scriptId={script.id} steps={steps} />
      ) : tab.viewAsText ? (
        <TextView
          tab={tab}
          steps={steps}
          tables={tables}
          onChange={edit}
          errors={lineErrors}
          onErrors={setLineErrors}
        />
      ) : (
        <div className={current && isWide(current) ? "script-columns wide" : "script-columns"}>
          <div className="script-ops" data-testid="script-operations">
            <strong>Operations</strong>
            {STEP_OPERATION_TYPES.map((type) => {
              const Icon = OPERATION_ICONS[type];
              return (
                <button
                  key={type}
                  type="button"
                  className="btn op-button"
                  title={stepLabel(type)}
                  onClick={() => {
                    const s = newStep(type);
                    edit([...steps, s]);
                    setSelected(s.id);
                  }}
                >
                  <Icon size={14} aria-hidden /> <span className="op-label">{stepLabel(type)}</span>
                </button>
              );
            })}
          </div>
          <div className="script-steps">
            <strong>Steps {steps.length}</strong>
            {steps.length === 0 ? (
              <div className="empty-state">
                <div className="empty-title">No steps yet</div>
                <div className="empty-text">Add an operation from the left to get started.</div>
              </div>
            ) : (
              <DndContext sensors={sensors} collisionDetection={closestCenter} onDragEnd={onDragEnd}>
                <SortableContext items={steps.map((s) => s.id)} strategy={verticalListSortingStrategy}>
                  {steps.map((s, i) => (
                    <StepCard
                      key={s.id}
                      step={s}
                      index={i}
                      summary={stepPreview(s, stepInputs(s, steps, tables)).summary}
                      invalid={errors[i].length > 0}
                      selected={s.id === current?.id}
                      status={last?.steps.find((x) => x.index === i)?.status}
                      onSelect={() => setSelected(s.id)}
                      onToggle={() =>
                        edit(steps.map((x) => (x.id === s.id ? { ...x, enabled: !x.enabled } : x)))
                      }
                      onDuplicate={() => {
                        const copy = { ...structuredClone(s), id: randomId("step") };
                        edit([...steps.slice(0, i + 1), copy, ...steps.slice(i + 1)]);
                      }}
                      onRemove={() => edit(steps.filter((x) => x.id !== s.id))}
                    />
                  ))}
                </SortableContext>
              </DndContext>
            )}
          </div>
          <div className="script-step-editor">
            {current ? (
              <StepEditor
                key={current.id}
                step={current}
                steps={steps}
                tables={tables}
                errors={errors[steps.indexOf(current)]}
                onChange={(next) => edit(steps.map((x) => (x.id === next.id ? next : x)))}
              />
            ) : (
              <div className="muted">
                {steps.length === 0
                  ? "Add a step to configure it here."
                  : "Select a step to edit its properties."}
              </div>
            )}
          </div>
        </div>
      )}
    </div>
  );
}

function StepCard(props: {
  step: ScriptStep;
  index: number;
  summary: string;
  invalid: boolean;
  selected: boolean;
  status?: string;
  onSelect: () => void;
  onToggle: () => void;
  onDuplicate: () => void;
  onRemove: () => void;
}) {
  const { step, index } = props;
  const type = stepTypeOf(step);
  const Icon = type ? OPERATION_ICONS[type] : undefined;
  const sortable = useSortable({ id: step.id });
  const style = { transform: CSS.Transform.toString(sortable.transform), transition: sortable.transition };
  return (
    <div
      ref={sortable.setNodeRef}
      style={style}
      className={`step-card${props.selected ? " selected" : ""}${step.enabled ? "" : " dim"}`}
      data-testid="step-card"
      onClick={props.onSelect}
    >
      <div className="step-card-head">
        <button
          type="button"
          className="icon-btn"
          aria-label={`Reorder step ${index + 1}`}
          {...sortable.attributes}
          {...sortable.listeners}
        >
          <GripVertical size={14} aria-hidden />
        </button>
        <span className="step-no">{index + 1}</span>
        {Icon && <Icon size={14} aria-hidden />}
        <strong>{stepLabel(step.operation.type)}</strong>
        {props.invalid && <AlertTriangle size={12} className="step-warning" aria-label="Needs attention" />}
        {props.status && <span className={`badge status-${props.status}`}>{props.status}</span>}
        <input
          type="checkbox"
          role="switch"
          aria-label={step.enabled ? "Disable step" : "Enable step"}
          checked={step.enabled}
          onClick={(e) => e.stopPropagation()}
          onChange={props.onToggle}
        />
        <Menu.Root>
          <Menu.Trigger className="icon-btn" aria-label="Step actions" onClick={(e) => e.stopPropagation()}>
            <MoreHorizontal size={14} aria-hidden />
          </Menu.Trigger>
          <Menu.Portal>
            <Menu.Content className="menu">
              <Menu.Item className="menu-item" onSelect={props.onSelect}>
                Edit
              </Menu.Item>
              <Menu.Item className="menu-item" onSelect={props.onDuplicate}>
                Duplicate
              </Menu.Item>
              <Menu.Item className="menu-item" onSelect={props.onRemove}>
                Remove
              </Menu.Item>
            </Menu.Content>
          </Menu.Portal>
        </Menu.Root>
      </div>
      <span className="step-summary muted" title={props.summary}>
        {props.summary}
      </span>
    </div>
  );
}

const INPUT_LABELS: Partial<Record<OperationType, string>> = {
  join: "Primary input",
  compare: "Primary input",
  postActivation: "Transactions",
};
const NO_INPUT: Partial<Record<OperationType, string>> = {
  join: "Choose the primary input table above.",
  compare: "Choose the primary input table above.",
  postActivation: "Choose the transactions table above.",
};
const OUTPUT_AS: Partial<Record<OperationType, string>> = { statistics: "Statistics", compare: "Comparison" };

function StepEditor({
  step,
  steps,
  tables,
  errors,
  onChange,
}: {
  step: ScriptStep;
  steps: ScriptStep[];
  tables: Table[];
  errors: string[];
  onChange: (s: ScriptStep) => void;
}) {
  const index = steps.indexOf(step);
  const type = stepTypeOf(step);
  const form = type ? operationForm(type) : undefined;
  const values = bindingValues(step);
  const inputs = stepInputs(step, steps, tables);
  const offered = offeredInputs(steps, index, tables);
  const first = inputs[0];
  const setValues = (next: string[]) => onChange(withBindingValues(step, next));
  const configuration = step.operation.configuration;
  const setConfiguration = (c: unknown) =>
    onChange({ ...step, operation: { ...step.operation, configuration: c as Record<string, unknown> } });
  const available = type !== undefined && form !== undefined && errors[0] !== UNAVAILABLE_STEP;
  // A consolidate chooses its tables among those of its first input's folder, so it needs that one.
  const chooseInput = available && (type !== "consolidate" || !first);
  const output = step.operation.output;
  const outputAs = type ? OUTPUT_AS[type] : undefined;
  const context: FormContext = {
    table: first,
    inputs,
    tables: offered,
    inputTableIds: values,
    setInputTableIds: setValues,
  };
  const showScope =
    form !== undefined &&
    (typeof form.scope === "function" ? form.scope(configuration as never) : form.scope === true);

  return (
    <div className="wizard-pane step-editor" data-testid="step-editor">
      {errors.map((e) => (
        <div key={e} className="field-error" role="alert">
          <AlertTriangle size={12} aria-hidden /> {e}
        </div>
      ))}
      {!available ? (
        errors[0] !== UNAVAILABLE_STEP && <p className="muted">{UNAVAILABLE_STEP}</p>
      ) : (
        <>
          {chooseInput && (
            <label className="field">
              <span className="field-label">{INPUT_LABELS[type] ?? "Input"}</span>
              <select
                className="input"
                aria-label={INPUT_LABELS[type] ?? "Input"}
                value={values[0] ?? ""}
                onChange={(e) => setValues([e.target.value, ...values.slice(1)])}
              >
                <option value="">Bind this input…</option>
                <optgroup label="Workspace tables">
                  {tables.map((t) => (
                    <option key={t.id} value={t.id}>
                      {`${t.name} (${t.rowCount} rows)`}
                    </option>
                  ))}
                </optgroup>
                {offered.some((t) => isStepValue(t.id)) && (
                  <optgroup label="Earlier steps’ output">
                    {offered
                      .filter((t) => isStepValue(t.id))
                      .map((t) => (
                        <option key={t.id} value={t.id}>
                          {t.name}
                        </option>
                      ))}
                  </optgroup>
                )}
              </select>
            </label>
          )}
          {!first ? (
            <p className="muted">{NO_INPUT[type] ?? "Choose an input table for this step."}</p>
          ) : (
            <div className="operation-form step-form">
              <form.Form
                {...context}
                configuration={configuration as never}
                onChange={setConfiguration}
                disabled={false}
              />
              {showScope && (
                <ScopeSection
                  scope={(configuration as { scope?: Scope }).scope}
                  columns={first.columns}
                  onChange={(scope) => {
                    const next: Record<string, unknown> = { ...configuration, scope };
                    if (scope === undefined) delete next.scope;
                    setConfiguration(next);
                  }}
                />
              )}
              {outputAs && (
                <div className="field">
                  <span className="field-label">Output as</span>
                  <div className="row" role="group" aria-label="Output as">
                    {(["result", "table"] as const).map((kind) => (
                      <button
                        key={kind}
                        type="button"
                        className={`btn${(output?.type ?? "result") === kind ? " primary" : ""}`}
                        aria-pressed={(output?.type ?? "result") === kind}
                        onClick={() =>
                          onChange({
                            ...step,
                            operation: {
                              ...step.operation,
                              output:
                                kind === "table"
                                  ? { type: "table", name: outputAs, openAfterRun: false }
                                  : { type: "result" },
                            },
                          })
                        }
                      >
                        {kind}
                      </button>
                    ))}
                  </div>
                </div>
              )}
            </div>
          )}
        </>
      )}
      <label className="field">
        <span className="field-label">Note</span>
        <textarea
          className="input"
          rows={2}
          maxLength={1000}
          placeholder="Optional note for auditors reviewing this step"
          value={step.note ?? ""}
          onChange={(e) => {
            const { note: _old, ...rest } = step;
            onChange(e.target.value === "" ? rest : { ...step, note: e.target.value });
          }}
        />
      </label>
    </div>
  );
}

function History({ scriptId, steps }: { scriptId: string; steps: ScriptStep[] }) {
  const q = useQuery({
    queryKey: queryKeys.scripts.executions(scriptId),
    queryFn: () => api.scripts.executions(scriptId),
  });
  if (q.isLoading)
    return (
      <div className="skeleton-list">
        {[0, 1, 2, 3].map((i) => (
          <div key={i} className="skeleton-row" />
        ))}
      </div>
    );
  if (q.error)
    return <ErrorPanel title="Could not load history" error={q.error} onRetry={() => void q.refetch()} />;
  const runs = (q.data?.items ?? []) as ScriptExecution[];
  if (runs.length === 0) {
    return (
      <div className="empty-state">
        <div className="empty-title">No runs yet</div>
        <div className="empty-text">Run this script to see its execution history here.</div>
      </div>
    );
  }
  return (
    <ul className="history-list" data-testid="script-history">
      {runs.map((r) => {
        const ms = r.finishedAt ? new Date(r.finishedAt).getTime() - new Date(r.startedAt).getTime() : null;
        return (
          <li key={r.id}>
            <span title={new Date(r.startedAt).toLocaleString()}>{formatRelative(r.startedAt)}</span>{" "}
            <span className={`badge status-${r.status}`}>{r.status}</span>{" "}
            {ms !== null && <span className="muted">{(ms / 1000).toFixed(1)} s · </span>}
            <span className="muted">
              {r.inputTableIds.length} {r.inputTableIds.length === 1 ? "input" : "inputs"}
            </span>
            {r.error && <div className="field-error">{r.error.message}</div>}
            <ol className="history-steps">
              {r.steps.map((s) => {
                const label = stepLabel(s.operationType);
                // A run's record keeps its outputs in their text form.
                const output = readTableKey(s.outputTableId);
                return (
                  <li key={s.index}>
                    {s.index + 1}. {label}{" "}
                    {output && (
                      <button
                        type="button"
                        className="link"
                        onClick={() =>
                          output.kind === "result"
                            ? openResultPreview(
                                output,
                                `${label} (step ${s.index + 1})`,
                                steps[s.index]?.operation.tessraCommand ?? "",
                              )
                            : openTabAndGoToWorkspace({ kind: "table", table: output, title: "Table" })
                        }
                      >
                        Open output
                      </button>
                    )}{" "}
                    <span className={`badge status-${s.status}`}>{s.status}</span>
                  </li>
                );
              })}
            </ol>
          </li>
        );
      })}
    </ul>
  );
}
