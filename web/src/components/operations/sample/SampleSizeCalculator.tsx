// The side sheet that proposes a sample size from materiality and confidence.
import { X } from "lucide-react";
import { useState } from "react";
import { formatInteger } from "../../../domain/format";
import {
  calculateSampleSize,
  CONFIDENCE_LEVELS,
  type CalculatorResult,
  type ConfidenceLevel,
  DEFAULT_CONFIDENCE,
  DEFAULT_MATERIALITY,
} from "../../../domain/operations/sampling";
import { NumberField } from "../forms/shared";

export function SampleSizeCalculator({
  population,
  onApply,
  onClose,
}: {
  population: number;
  onApply(result: CalculatorResult): void;
  onClose(): void;
}) {
  const [confidence, setConfidence] = useState<ConfidenceLevel>(DEFAULT_CONFIDENCE);
  const [materiality, setMateriality] = useState<number | undefined>(DEFAULT_MATERIALITY);
  const [expectedErrors, setExpectedErrors] = useState<number | undefined>(0);
  const result = calculateSampleSize({
    population,
    confidence,
    materiality: materiality ?? 0,
    expectedErrors: expectedErrors ?? 0,
  });
  return (
    <section className="calc-sheet" aria-label="Sample size calculator" data-testid="sample-calculator">
      <div className="calc-head">
        <h3>Sample size calculator</h3>
        <button type="button" className="icon-btn" aria-label="Close the calculator" onClick={onClose}>
          <X size={14} aria-hidden />
        </button>
      </div>
      <p className="muted">Advisory only — confirm with your audit methodology.</p>
      <div className="field">
        <span className="field-label">Population</span>
        <span data-testid="calc-population">{formatInteger(population)} records</span>
      </div>
      <label className="field">
        <span className="field-label">Confidence level</span>
        <select
          className="input"
          value={confidence}
          onChange={(e) => setConfidence(Number(e.target.value) as ConfidenceLevel)}
        >
          {CONFIDENCE_LEVELS.map((c) => (
            <option key={c.value} value={c.value}>
              {c.label}
            </option>
          ))}
        </select>
      </label>
      <NumberField label="Materiality" value={materiality} min={0} onChange={setMateriality} />
      <NumberField
        label="Expected errors"
        value={expectedErrors}
        min={0}
        step={1}
        onChange={(n) => setExpectedErrors(n === undefined ? undefined : Math.max(0, n))}
      />
      <div className="field">
        <span className="field-label">Suggested sample size</span>
        <div className="calc-result">
          <strong data-testid="calc-size">{formatInteger(result.size)}</strong>
          <span className="muted" data-testid="calc-interval">
            interval ≈ {formatInteger(result.interval)}
          </span>
        </div>
      </div>
      <button
        type="button"
        className="btn primary"
        disabled={result.size === 0}
        onClick={() => onApply(result)}
      >
        Apply to sample size / interval
      </button>
    </section>
  );
}
