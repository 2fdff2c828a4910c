// The sample form: the method, its settings, the sampling matrix and the sample-size calculator.
import "./sample.css";
import { useEffect, useState } from "react";
import { NOT_AVAILABLE_TEXT } from "../../../domain/api";
import { isNumericType } from "../../../domain/columns";
import { matrixLine, matrixSize, RISK_LEVELS, type RiskLevel } from "../../../domain/operations/sampling";
import { SAMPLE_METHODS } from "../../../domain/operations/types";
import type { OperationFormProps } from "../forms/registry";
import { Choice, ColumnSelect, ConditionSection, NumberField } from "../forms/shared";
import {
  sampleFields,
  SAMPLE_METHOD_INFO,
  UNAVAILABLE_METHODS,
  withCalculated,
  withMatrixDefault,
  withRisk,
} from "./model";
import { SampleSizeCalculator } from "./SampleSizeCalculator";

export function SampleForm(p: OperationFormProps<"sample">) {
  const c = p.configuration;
  const { onChange } = p;
  const columns = p.table?.columns ?? [];
  const numeric = columns.filter((x) => isNumericType(x.type));
  const rowCount = p.table?.rowCount;
  const show = sampleFields(c.method);
  const [calculator, setCalculator] = useState(false);
  const set = (patch: Partial<typeof c>) => onChange({ ...c, ...patch });

  // Once, when the form opens: a form without a size or an interval starts from the matrix.
  const [opened, setOpened] = useState(false);
  useEffect(() => {
    if (opened) return;
    setOpened(true);
    const start = withMatrixDefault(c, rowCount);
    if (start !== c) onChange(start);
  }, [opened, c, rowCount, onChange]);

  const matrix = c.risk && rowCount !== undefined ? matrixSize(rowCount, c.risk) : undefined;
  const sizeButton = show.calculator && (
    <button type="button" className="btn" onClick={() => setCalculator(true)} disabled={p.disabled}>
      Size…
    </button>
  );

  return (
    <div className="sample-form">
      <div className="field" role="radiogroup" aria-label="Method">
        <span className="field-label">Method</span>
        <div className="method-grid">
          {SAMPLE_METHODS.map((m) => {
            // A stratified sample has no command yet: say so here rather than fail on Run.
            const unavailable = UNAVAILABLE_METHODS.has(m);
            return (
              <button
                key={m}
                type="button"
                role="radio"
                aria-checked={c.method === m}
                className={c.method === m ? "method-card on" : "method-card"}
                disabled={unavailable && c.method !== m}
                title={unavailable ? NOT_AVAILABLE_TEXT : undefined}
                onClick={() => set({ method: m })}
              >
                <span className="method-label">{SAMPLE_METHOD_INFO[m].label}</span>
                <span className="muted">
                  {unavailable ? NOT_AVAILABLE_TEXT : SAMPLE_METHOD_INFO[m].description}
                </span>
              </button>
            );
          })}
        </div>
      </div>

      {show.basis && (
        <ColumnSelect
          label="Basis column"
          columns={numeric}
          value={c.basisColumn ?? ""}
          onChange={(basisColumn) => set({ basisColumn })}
        />
      )}
      {show.strata && (
        <ColumnSelect
          label="Stratify on"
          columns={columns}
          value={c.strata?.column ?? ""}
          onChange={(column) => set({ strata: { column } })}
        />
      )}

      {show.risk && (
        <label className="field">
          <span className="field-label">Risk level (optional)</span>
          <select
            className="input"
            value={c.risk ?? ""}
            onChange={(e) =>
              onChange(withRisk(c, (e.target.value || undefined) as RiskLevel | undefined, rowCount))
            }
          >
            <option value="">Not set (high risk)</option>
            {RISK_LEVELS.map((r) => (
              <option key={r.value} value={r.value}>
                {r.label}
              </option>
            ))}
          </select>
          {matrix && rowCount !== undefined && (
            <span className="field-hint" data-testid="matrix-line">
              {matrixLine(rowCount, matrix)}
            </span>
          )}
        </label>
      )}

      {show.size && (
        <div className="field-with-action">
          <NumberField
            label={c.method === "mus" ? "Sample size (or an interval)" : "Sample size"}
            value={c.sampleSize}
            min={1}
            step={1}
            onChange={(sampleSize) => set({ sampleSize })}
          />
          {sizeButton}
        </div>
      )}
      {show.interval && (
        <div className="field-with-action">
          <NumberField
            label={c.method === "mus" ? "Interval (or a sample size)" : "Interval"}
            value={c.interval}
            min={0}
            onChange={(interval) => set({ interval })}
          />
          {!show.size && sizeButton}
        </div>
      )}
      {show.start && (
        <NumberField
          label="Start (blank = random)"
          value={c.start}
          min={0}
          onChange={(start) => set({ start })}
        />
      )}
      {show.cutoff && (
        <NumberField
          label="Cutoff (always selected above; with an interval)"
          value={c.cutoff}
          min={0}
          disabled={c.interval === undefined}
          onChange={(cutoff) => set({ cutoff })}
        />
      )}
      {show.highValue && (
        <div className="field-row">
          <NumberField label="Top N" value={c.topN} min={1} step={1} onChange={(topN) => set({ topN })} />
          <NumberField
            label="or threshold"
            value={c.threshold}
            onChange={(threshold) => set({ threshold })}
          />
        </div>
      )}
      {show.allocation && (
        <Choice
          label="Allocation"
          value={c.allocation ?? "proportional"}
          options={[
            { value: "proportional", label: "Proportional" },
            { value: "equal", label: "Equal per stratum" },
          ]}
          onChange={(allocation) => set({ allocation })}
        />
      )}
      {show.seed && (
        <NumberField label="Seed (optional)" value={c.seed} step={1} onChange={(seed) => set({ seed })} />
      )}

      <ConditionSection
        condition={c.condition}
        columns={columns}
        emptyText="Applied before sampling."
        onChange={(condition) => set({ condition })}
        disabled={p.disabled}
      />

      {calculator && (
        <SampleSizeCalculator
          population={rowCount ?? 0}
          onClose={() => setCalculator(false)}
          onApply={(r) => {
            onChange(withCalculated(c, r));
            setCalculator(false);
          }}
        />
      )}
    </div>
  );
}
