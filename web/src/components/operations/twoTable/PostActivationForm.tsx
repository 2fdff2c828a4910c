// The post-activation form: each account's first transaction after it was activated, with the
// activation date in an accounts table or in the transactions table itself.
import { Plus, Trash2 } from "lucide-react";
import { useEffect } from "react";
import type { Table } from "../../../domain/adapters";
import { emptyGroup } from "../../../domain/filters";
import type { PostActivationConfig } from "../../../domain/operations/types";
import { ConditionEditor } from "../../grid/ConditionEditor";
import type { OperationFormProps } from "../forms/registry";
import { dayWindow, isDateColumn, postActivationDefaults, postActivationSameTable } from "./model";
import { ColumnSelect, findTable, Section, TableChooser } from "./parts";

const NO_DATE =
  "This table has no date column. If dates are stored as text, change the column's type to Date in Table details first.";

function DateChoice(props: {
  label: string;
  table: Table | undefined;
  value: string;
  missing: string;
  disabled: boolean;
  onChange(n: string): void;
}) {
  const dates = props.table?.columns.filter((c) => isDateColumn(c.type)) ?? [];
  return (
    <label className="field">
      <span className="field-label">{props.label}</span>
      {!props.table ? (
        <span className="muted">{props.missing}</span>
      ) : dates.length === 0 ? (
        <span className="field-error">{NO_DATE}</span>
      ) : (
        <ColumnSelect
          label={props.label}
          columns={dates}
          value={props.value}
          disabled={props.disabled}
          onChange={props.onChange}
        />
      )}
    </label>
  );
}

const wholeOrNone = (text: string): number | undefined => {
  if (text.trim() === "") return undefined;
  const n = Number(text);
  return Number.isFinite(n) ? n : undefined;
};

export function PostActivationForm(props: OperationFormProps<"postActivation">) {
  const {
    configuration: config,
    onChange,
    table: transactions,
    tables,
    inputs,
    inputTableIds,
    disabled,
  } = props;
  const same = config.sameTable ?? false;
  const accountsId = inputTableIds[1];
  const accounts = same ? transactions : findTable(accountsId, tables, inputs);
  const txnId = inputTableIds[0];
  const windowText = dayWindow(config.minDays, config.maxDays);
  const setKey = (i: number, side: "left" | "right", name: string) =>
    onChange({
      ...config,
      keys: config.keys.map((k, j) =>
        j === i ? (same ? { left: name, right: name } : { ...k, [side]: name }) : k,
      ),
    });

  // An accounts table given with the request loads after the form opened: take its defaults then.
  useEffect(() => {
    if (same || !accounts || config.activationDate !== "") return;
    const fresh = postActivationDefaults(transactions, accounts, config);
    if (fresh.activationDate !== "")
      onChange({
        ...config,
        activationDate: fresh.activationDate,
        keys: config.keys.length > 0 ? config.keys : fresh.keys,
      });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [accounts?.id, same]);

  const chooseMode = (toSame: boolean) => {
    if (toSame) {
      props.setInputTableIds([txnId]);
      onChange(postActivationSameTable(transactions, config));
    } else {
      const other = findTable(accountsId, tables, inputs);
      onChange(postActivationDefaults(transactions, other, config));
    }
  };
  const chooseAccounts = (id: string) => {
    props.setInputTableIds([txnId, id]);
    const next = findTable(id, tables, inputs);
    const fresh = postActivationDefaults(transactions, next, config);
    onChange({ ...config, activationDate: fresh.activationDate, keys: fresh.keys });
  };

  return (
    <div className="two-table-form">
      <div className="field">
        <span className="field-label">Transactions</span>
        <span>{transactions?.name ?? "…"}</span>
      </div>
      <Section title="Activation date is in">
        <label className="radio">
          <input
            type="radio"
            name="activation-in"
            checked={!same}
            disabled={disabled}
            onChange={() => chooseMode(false)}
          />
          Another table (accounts)
        </label>
        <label className="radio">
          <input
            type="radio"
            name="activation-in"
            checked={same}
            disabled={disabled}
            onChange={() => chooseMode(true)}
          />
          This table
        </label>
      </Section>
      {!same && (
        <TableChooser
          label="Accounts table"
          tables={tables}
          value={accountsId}
          exclude={txnId ? [txnId] : []}
          disabled={disabled}
          onChange={chooseAccounts}
        />
      )}
      <DateChoice
        label="Transaction date"
        table={transactions}
        value={config.transactionDate}
        missing="…"
        disabled={disabled}
        onChange={(transactionDate) => onChange({ ...config, transactionDate })}
      />
      <DateChoice
        label="Activation date"
        table={accounts}
        value={config.activationDate}
        missing="Choose the accounts table first."
        disabled={disabled}
        onChange={(activationDate) => onChange({ ...config, activationDate })}
      />
      <Section title="Account">
        {config.keys.map((k, i) => (
          <div className="row" key={i}>
            <ColumnSelect
              label="Account in transactions"
              columns={transactions?.columns ?? []}
              value={k.left}
              disabled={disabled}
              onChange={(n) => setKey(i, "left", n)}
            />
            {!same && (
              <>
                <span aria-hidden>=</span>
                <ColumnSelect
                  label="Account in accounts table"
                  columns={accounts?.columns ?? []}
                  value={k.right}
                  disabled={disabled}
                  onChange={(n) => setKey(i, "right", n)}
                />
              </>
            )}
            <button
              type="button"
              className="icon-btn"
              aria-label="Remove account column"
              disabled={disabled}
              onClick={() => onChange({ ...config, keys: config.keys.filter((_, j) => j !== i) })}
            >
              <Trash2 size={14} aria-hidden />
            </button>
          </div>
        ))}
        <button
          type="button"
          className="btn"
          disabled={disabled || !transactions || !accounts}
          onClick={() => {
            const left = transactions?.columns[0]?.name ?? "";
            const right = same ? left : (accounts?.columns[0]?.name ?? "");
            onChange({ ...config, keys: [...config.keys, { left, right }] });
          }}
        >
          <Plus size={14} aria-hidden /> Account column
        </button>
        <p className="field-hint">
          The column that says which account (card, service) a transaction belongs to.
        </p>
      </Section>
      <Section title="Days after activation">
        <div className="row">
          <span>From</span>
          <DaysInput
            label="From"
            value={config.minDays}
            disabled={disabled}
            onChange={(minDays) => onChange(withDays(config, "minDays", minDays))}
          />
          <span>to</span>
          <DaysInput
            label="to"
            value={config.maxDays}
            disabled={disabled}
            onChange={(maxDays) => onChange(withDays(config, "maxDays", maxDays))}
          />
          <span>days</span>
        </div>
        <p className="field-hint">
          {windowText
            ? `Only accounts whose first transaction came ${windowText} after activation (DAYS_TO_FIRST, both ends included). 0 is the activation day.`
            : "Leave blank for any. E.g. 0 to 4 shows first transactions less than 5 days after activation; from 30 finds accounts left unused for a month."}
        </p>
      </Section>
      <div className="field">
        <span className="field-label">Condition</span>
        {(config.condition?.conditions.length ?? 0) === 0 && (
          <p className="field-hint">
            No condition: any transaction counts, e.g. add Amount &gt; 0 to count only payments.
          </p>
        )}
        <ConditionEditor
          group={config.condition ?? emptyGroup()}
          columns={transactions?.columns ?? []}
          onChange={(group) => {
            const { condition: _old, ...rest } = config;
            onChange(group.conditions.length > 0 ? { ...rest, condition: group } : rest);
          }}
        />
      </div>
      <p className="field-hint">
        {`One row per account with its first transaction on or after activation, DAYS_TO_FIRST (and HOURS_TO_FIRST when a date has a time)${
          same ? "" : ", and the activation date under its own name with its table"
        }. An account listed twice counts from its earliest activation; transactions before activation are ignored and accounts without a later transaction are not listed.`}
      </p>
    </div>
  );
}

function withDays(
  config: PostActivationConfig,
  key: "minDays" | "maxDays",
  value: number | undefined,
): PostActivationConfig {
  const { [key]: _old, ...rest } = config;
  return value === undefined ? rest : { ...rest, [key]: value };
}

function DaysInput(props: {
  label: string;
  value: number | undefined;
  disabled: boolean;
  onChange(n: number | undefined): void;
}) {
  return (
    <input
      className="input days-input"
      type="number"
      min={0}
      step={1}
      placeholder="any"
      aria-label={props.label}
      value={props.value ?? ""}
      disabled={props.disabled}
      onChange={(e) => props.onChange(wholeOrNone(e.target.value))}
    />
  );
}
