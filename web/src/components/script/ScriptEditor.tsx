// The script tab: the ordered steps of a saved script, edited in the tab until saved with a new
// version, run step after step, with the runs of this session listed under History.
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
import { useEffect, useMemo, useRef, useState } from "react";
import { toast } from "sonner";
import { api, executionMemory } from "../../domain/api";
import { formatDate, formatRelative } from "../../domain/format";
import { useRefresh } from "../../domain/hooks";
import { userMessage } from "../../domain/ipc/errors";
import { invalidations, queryKeys } from "../../domain/queryKeys";
import type { Script, ScriptStep } from "../../domain/schemas";
import { operationLabel, type ScriptExecution } from "../../domain/scriptRun";
import { openTabAndGoToWorkspace, type ScriptTab, useTabsStore } from "../../domain/stores/tabs";
import { ErrorPanel } from "../ErrorPanel";
import { KeywordEditor } from "../raw/KeywordEditor";
import { TextView } from "./TextView";
import { useRunScript } from "./useRunScript";
import {
  commandFor,
  inputValue,
  moveStep,
  newStep,
  STEP_TYPES,
  stepErrors,
  stepText,
  withInput,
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
  const errors = steps.map((s, i) => stepErrors(s, i, steps));
  const hasErrors = errors.some((e) => e.length > 0);
  const current = steps.find((s) => s.id === selected) ?? steps[0];
  const tableName = (id: string) => tables.find((t) => t.id === id)?.name;

  const save = async () => {
    if (hasErrors || !tab.dirty) return;
    setSaving(true);
    setSaveError(null);
    try {
      const withCommands = steps.map((s) => ({
        ...s,
        operation: { ...s.operation, tessraCommand: commandFor(s, tableName) },
      }));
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

  const run = async () => {
    setRunning(true);
    setView("steps");
    try {
      const done = await runScript(script);
      if (done) setExecution(done);
    } finally {
      setRunning(false);
    }
  };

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
        <button
          type="button"
          className="btn primary"
          disabled={running || tab.dirty || steps.length === 0}
          onClick={() => void run()}
        >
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
      </div>
      {view === "steps" && (
        <label className="row">
          <input
            type="checkbox"
            checked={tab.viewAsText ?? false}
            onChange={(e) => store().setScriptViewAsText(tab.id, e.target.checked)}
          />{" "}
          View as text
        </label>
      )}
      {view === "history" ? (
        <History scriptId={script.id} />
      ) : tab.viewAsText ? (
        <TextView tab={tab} steps={steps} tables={tables} onChange={edit} />
      ) : (
        <div className="script-columns">
          <div className="script-ops">
            <strong>Operations</strong>
            {STEP_TYPES.map((t) => (
              <button
                key={t.type}
                type="button"
                className="btn"
                onClick={() => {
                  const s = newStep(t.type, []);
                  edit([...steps, s]);
                  setSelected(s.id);
                }}
              >
                {operationLabel(t.type)}
              </button>
            ))}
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
                      selected={s.id === current?.id}
                      status={execution?.steps.find((x) => x.index === i)?.status}
                      onSelect={() => setSelected(s.id)}
                      onToggle={() =>
                        edit(steps.map((x) => (x.id === s.id ? { ...x, enabled: !x.enabled } : x)))
                      }
                      onDuplicate={() => {
                        const copy = { ...structuredClone(s), id: newStep(s.operation.type, []).id };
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
                errors={errors[steps.indexOf(current)]}
                inputs={[
                  ...tables.map((t) => ({
                    value: t.id,
                    label: `${t.name} (${t.rowCount} rows)`,
                    group: "Workspace tables",
                  })),
                  ...steps.slice(0, steps.indexOf(current)).map((s) => ({
                    value: `__step__${s.id}`,
                    label: s.operation.label ?? `${operationLabel(s.operation.type)} output (step)`,
                    group: "Earlier steps’ output",
                  })),
                ]}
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
  selected: boolean;
  status?: string;
  onSelect: () => void;
  onToggle: () => void;
  onDuplicate: () => void;
  onRemove: () => void;
}) {
  const { step, index } = props;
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
      <strong>{operationLabel(step.operation.type)}</strong>
      {props.status && <span className={`badge status-${props.status}`}>{props.status}</span>}
      <span className="step-summary muted">{stepText(step)}</span>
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
  );
}

function StepEditor({
  step,
  errors,
  inputs,
  onChange,
}: {
  step: ScriptStep;
  errors: string[];
  inputs: { value: string; label: string; group: string }[];
  onChange: (s: ScriptStep) => void;
}) {
  const groups = useMemo(() => [...new Set(inputs.map((i) => i.group))], [inputs]);
  return (
    <div className="wizard-pane" data-testid="step-editor">
      {errors.map((e) => (
        <div key={e} className="field-error">
          <AlertTriangle size={12} aria-hidden /> {e}
        </div>
      ))}
      <div className="field">
        <span className="field-label">Input</span>
        <select
          className="input"
          aria-label="Input"
          value={inputValue(step)}
          onChange={(e) => onChange(withInput(step, e.target.value))}
        >
          <option value="">Bind this input…</option>
          {groups.map((g) => (
            <optgroup key={g} label={g}>
              {inputs
                .filter((i) => i.group === g)
                .map((i) => (
                  <option key={i.value} value={i.value}>
                    {i.label}
                  </option>
                ))}
            </optgroup>
          ))}
        </select>
      </div>
      <div className="field">
        <span className="field-label">Command</span>
        <KeywordEditor
          label="Command"
          value={stepText(step)}
          onChange={(text) =>
            onChange({
              ...step,
              operation: { ...step.operation, configuration: { ...step.operation.configuration, text } },
            })
          }
        />
      </div>
      <div className="field">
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
      </div>
    </div>
  );
}

function History({ scriptId }: { scriptId: string }) {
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
            <ol>
              {r.steps.map((s) => (
                <li key={s.index}>
                  {s.index + 1}. {operationLabel(s.operationType)}{" "}
                  <span className={`badge status-${s.status}`}>{s.status}</span>
                  {s.outputTableId && !s.outputTableId.includes("/_results.") && (
                    <button
                      type="button"
                      className="link"
                      onClick={() =>
                        openTabAndGoToWorkspace({ kind: "table", tableId: s.outputTableId!, title: "Table" })
                      }
                    >
                      Open output
                    </button>
                  )}
                </li>
              ))}
            </ol>
          </li>
        );
      })}
    </ul>
  );
}
