// The pivot table form: fields dragged (pointer or keyboard) or ticked into Filters, Columns, Rows and
// Values, with each filter's value list, a preview of the layout and the totals switches.
import {
  closestCenter,
  type CollisionDetection,
  DndContext,
  type DragEndEvent,
  DragOverlay,
  type DragStartEvent,
  KeyboardSensor,
  type KeyboardCoordinateGetter,
  PointerSensor,
  pointerWithin,
  useDraggable,
  useDroppable,
  useSensor,
  useSensors,
} from "@dnd-kit/core";
import * as Menu from "@radix-ui/react-dropdown-menu";
import { useQueries } from "@tanstack/react-query";
import {
  Calendar,
  ChevronDown,
  Clock,
  GripVertical,
  Hash,
  MoreHorizontal,
  ToggleLeft,
  Type,
  X,
} from "lucide-react";
import { type ReactNode, type Ref, useMemo, useRef, useState } from "react";
import type { StoredTable, Table } from "../../../domain/adapters";
import { api } from "../../../domain/api";
import { type ColumnModel, isNumericType } from "../../../domain/columns";
import { emptyGroup } from "../../../domain/filters";
import {
  AGGREGATE_LABELS,
  AREA_HINTS,
  AREA_LABELS,
  areaItems,
  fieldLabel,
  filterCaption,
  isPlaced,
  moveItem,
  PIVOT_AREAS,
  type PivotArea,
  placeField,
  removeItem,
  toggleField,
  valueCaption,
} from "../../../domain/operations/pivot";
import {
  PIVOT_AGGREGATES,
  type PivotConfig,
  type PivotFilter,
  type PivotValue,
} from "../../../domain/operations/types";
import { queryKeys } from "../../../domain/queryKeys";
import { ConditionEditor } from "../../grid/ConditionEditor";
import { Popover } from "../../Popover";
import { FilterValuePicker } from "./FilterValuePicker";
import "./pivot.css";

const WIDE_LIMIT = 200;

// Drop targets: the field list (dropping there removes an item), the four areas, and each area item
// (dropping on one inserts before it).
const FIELDS_ID = "fields";
const areaId = (area: PivotArea) => `area:${area}`;
const itemId = (area: PivotArea, index: number) => `item:${area}:${index}`;
const STOPS = [FIELDS_ID, ...PIVOT_AREAS.map(areaId)];

type Target = { kind: "fields" } | { kind: "area"; area: PivotArea; index?: number };
function targetOf(id: string | number | undefined): Target | undefined {
  if (id === undefined) return undefined;
  const [kind, area, index] = String(id).split(":");
  if (kind === FIELDS_ID) return { kind: "fields" };
  if (kind === "area") return { kind: "area", area: area as PivotArea };
  if (kind === "item") return { kind: "area", area: area as PivotArea, index: Number(index) };
  return undefined;
}

type Dragged =
  { kind: "field"; field: string } | { kind: "item"; area: PivotArea; index: number; field: string };

// The pointer drops where it is, preferring an item to the area around it; the keyboard moves from
// one drop area to the next, so only the areas and the field list take part.
const collide: CollisionDetection = (args) => {
  if (args.pointerCoordinates) {
    const hits = pointerWithin(args);
    const items = hits.filter((h) => String(h.id).startsWith("item:"));
    return items.length > 0 ? items : hits;
  }
  return closestCenter({
    ...args,
    droppableContainers: args.droppableContainers.filter((c) => STOPS.includes(String(c.id))),
  });
};

/**
 * Arrow keys carry the dragged field to the next (right, down) or previous (left, up) drop area.
 * `stop` holds the index in STOPS of where the field is now; the drag start sets it.
 */
export function areaKeyboardCoordinates(stop: { current: number }): KeyboardCoordinateGetter {
  return (event, { context, currentCoordinates }) => {
    const step =
      event.code === "ArrowRight" || event.code === "ArrowDown"
        ? 1
        : event.code === "ArrowLeft" || event.code === "ArrowUp"
          ? -1
          : 0;
    if (step === 0) return undefined;
    event.preventDefault();
    const own = context.collisionRect;
    stop.current = Math.min(STOPS.length - 1, Math.max(0, stop.current + step));
    const rect = context.droppableRects.get(STOPS[stop.current]);
    if (!rect || !own) return currentCoordinates;
    return { x: rect.left + rect.width / 2 - own.width / 2, y: rect.top + rect.height / 2 - own.height / 2 };
  };
}

function TypeIcon({ column }: { column: ColumnModel | undefined }) {
  const t = column?.type ?? "string";
  const Icon = isNumericType(t)
    ? Hash
    : t === "date" || t === "datetime"
      ? Calendar
      : t === "time"
        ? Clock
        : t === "boolean"
          ? ToggleLeft
          : Type;
  return <Icon size={13} aria-hidden className="muted" />;
}

export interface PivotBuilderProps {
  configuration: PivotConfig;
  onChange(configuration: PivotConfig): void;
  table: Table | undefined;
  disabled: boolean;
}

export function PivotBuilder({ configuration: config, onChange, table, disabled }: PivotBuilderProps) {
  const columns = table?.columns ?? [];
  const [dragged, setDragged] = useState<Dragged | null>(null);
  const stop = useRef(0);
  const sensors = useSensors(
    useSensor(PointerSensor, { activationConstraint: { distance: 4 } }),
    useSensor(KeyboardSensor, { coordinateGetter: useMemo(() => areaKeyboardCoordinates(stop), []) }),
  );

  const onDragStart = (e: DragStartEvent) => {
    const source = (e.active.data.current as Dragged | undefined) ?? null;
    stop.current = source?.kind === "item" ? STOPS.indexOf(areaId(source.area)) : 0;
    setDragged(source);
  };
  const onDragEnd = (e: DragEndEvent) => {
    setDragged(null);
    const source = e.active.data.current as Dragged | undefined;
    if (!source) return;
    const target = targetOf(e.over?.id);
    if (source.kind === "field") {
      if (target?.kind === "area")
        onChange(placeField(config, source.field, target.area, columns, target.index));
      return;
    }
    if (target?.kind !== "area") {
      onChange(removeItem(config, source.area, source.index));
      return;
    }
    onChange(
      moveItem(
        config,
        { area: source.area, index: source.index },
        { area: target.area, index: target.index },
        columns,
      ),
    );
  };

  return (
    <div className="pivot-builder" data-testid="pivot-builder">
      <p className="field-hint">Drag fields between the areas below, or tick them in the list.</p>
      <DndContext
        sensors={sensors}
        collisionDetection={collide}
        onDragStart={onDragStart}
        onDragEnd={onDragEnd}
        onDragCancel={() => setDragged(null)}
        accessibility={{
          screenReaderInstructions: {
            draggable:
              "Press space to pick up a field, the arrow keys to move it between the areas, and space again to drop it.",
          },
        }}
      >
        <div className="pivot-grid">
          <FieldList config={config} columns={columns} onChange={onChange} disabled={disabled} />
          <div className="pivot-areas">
            {PIVOT_AREAS.map((area) => (
              <Area
                key={area}
                area={area}
                config={config}
                columns={columns}
                table={table}
                onChange={onChange}
                disabled={disabled}
              />
            ))}
          </div>
        </div>
        <DragOverlay>
          {dragged && <div className="pivot-chip dragging">{fieldLabel(dragged.field, columns)}</div>}
        </DragOverlay>
      </DndContext>
      <WideColumnsWarning config={config} table={storedTable(table)} />
      <LayoutPreview config={config} columns={columns} />
      <div className="row pivot-switches">
        <label className="radio">
          <input
            type="checkbox"
            checked={config.subtotals}
            disabled={disabled}
            onChange={(e) => onChange({ ...config, subtotals: e.target.checked })}
          />
          Subtotals
        </label>
        <label className="radio">
          <input
            type="checkbox"
            checked={config.grandTotal}
            disabled={disabled}
            onChange={(e) => onChange({ ...config, grandTotal: e.target.checked })}
          />
          Grand totals
        </label>
      </div>
      <div className="field">
        <span className="field-label">Other condition (If…)</span>
        {(config.condition?.conditions.length ?? 0) === 0 && (
          <p className="field-hint">
            For tests the Filters area can't express, such as Amount &gt; 1,000,000.
          </p>
        )}
        <ConditionEditor
          group={config.condition ?? emptyGroup()}
          columns={columns}
          onChange={(group) =>
            onChange({ ...config, condition: group.conditions.length > 0 ? group : undefined })
          }
        />
      </div>
    </div>
  );
}

function FieldList({
  config,
  columns,
  onChange,
  disabled,
}: {
  config: PivotConfig;
  columns: ColumnModel[];
  onChange(c: PivotConfig): void;
  disabled: boolean;
}) {
  const [search, setSearch] = useState("");
  const { setNodeRef } = useDroppable({ id: FIELDS_ID });
  const find = search.trim().toLowerCase();
  const shown = columns.filter(
    (c) => find === "" || c.label.toLowerCase().includes(find) || c.name.toLowerCase().includes(find),
  );
  return (
    <div className="pivot-fields" ref={setNodeRef} data-testid="pivot-fields">
      <span className="field-label">Fields</span>
      <input
        className="input"
        type="search"
        placeholder="Search fields"
        aria-label="Search fields"
        value={search}
        onChange={(e) => setSearch(e.target.value)}
      />
      <ul className="plain-list pivot-field-list">
        {shown.length === 0 && <li className="muted">No matching fields</li>}
        {shown.map((c) => (
          <FieldRow
            key={c.name}
            column={c}
            placed={isPlaced(config, c.name)}
            disabled={disabled}
            onToggle={() => onChange(toggleField(config, c.name, columns))}
            onAdd={(area) => onChange(placeField(config, c.name, area, columns))}
          />
        ))}
      </ul>
    </div>
  );
}

function FieldRow(props: {
  column: ColumnModel;
  placed: boolean;
  disabled: boolean;
  onToggle(): void;
  onAdd(area: PivotArea): void;
}) {
  const { column } = props;
  const drag = useDraggable({
    id: `field:${column.name}`,
    data: { kind: "field", field: column.name },
    disabled: props.disabled,
  });
  return (
    <li className="pivot-field" data-field={column.name}>
      <input
        type="checkbox"
        aria-label={column.label}
        checked={props.placed}
        disabled={props.disabled}
        onChange={props.onToggle}
      />
      <TypeIcon column={column} />
      <span className="pivot-field-label">{column.label}</span>
      <Menu.Root>
        <Menu.Trigger className="icon-btn" aria-label={`Add ${column.label} to…`} disabled={props.disabled}>
          <ChevronDown size={13} aria-hidden />
        </Menu.Trigger>
        <Menu.Portal>
          <Menu.Content className="menu">
            {PIVOT_AREAS.map((area) => (
              <Menu.Item key={area} className="menu-item" onSelect={() => props.onAdd(area)}>
                Add to {AREA_LABELS[area]}
              </Menu.Item>
            ))}
          </Menu.Content>
        </Menu.Portal>
      </Menu.Root>
      <button
        type="button"
        className="icon-btn drag-handle"
        aria-label={`Drag ${column.label}`}
        ref={drag.setNodeRef}
        {...drag.attributes}
        {...drag.listeners}
      >
        <GripVertical size={13} aria-hidden />
      </button>
    </li>
  );
}

interface AreaProps {
  area: PivotArea;
  config: PivotConfig;
  columns: ColumnModel[];
  table: Table | undefined;
  onChange(c: PivotConfig): void;
  disabled: boolean;
}

function Area({ area, config, columns, table, onChange, disabled }: AreaProps) {
  const { setNodeRef, isOver } = useDroppable({ id: areaId(area) });
  const items = areaItems(config, area);
  return (
    <section
      className={`pivot-area${isOver ? " over" : ""}`}
      ref={setNodeRef}
      data-area={area}
      aria-label={AREA_LABELS[area]}
    >
      <span className="field-label">{AREA_LABELS[area]}</span>
      {items.length === 0 ? (
        <p className="muted pivot-area-hint">{AREA_HINTS[area]}</p>
      ) : (
        <ul className="plain-list">
          {items.map((field, index) => (
            <AreaItem
              key={`${area}:${index}:${field}`}
              area={area}
              index={index}
              count={items.length}
              field={field}
              config={config}
              columns={columns}
              table={table}
              onChange={onChange}
              disabled={disabled}
            />
          ))}
        </ul>
      )}
    </section>
  );
}

function AreaItem(props: AreaProps & { index: number; count: number; field: string }) {
  const { area, index, count, field, config, columns, onChange, disabled } = props;
  const id = itemId(area, index);
  const drag = useDraggable({ id, data: { kind: "item", area, index, field }, disabled });
  const drop = useDroppable({ id });
  const [naming, setNaming] = useState(false);
  // "Custom name…" opens a field in the chip, but the menu holds the keys while it closes and then
  // hands them back to its button: so the field takes them once the menu has gone.
  const keepFocus = useRef(false);
  const nameField = useRef<HTMLInputElement>(null);
  const [open, setOpen] = useState(false);
  const label = fieldLabel(field, columns);
  const move = (to: PivotArea, at?: number) =>
    onChange(moveItem(config, { area, index }, { area: to, index: at }, columns));
  const remove = () => onChange(removeItem(config, area, index));
  const value = area === "values" ? config.values[index] : undefined;
  const filter = area === "filters" ? config.filters[index] : undefined;
  const setValue = (v: PivotValue) =>
    onChange({ ...config, values: config.values.map((x, i) => (i === index ? v : x)) });
  const setFilter = (f: PivotFilter) =>
    onChange({ ...config, filters: config.filters.map((x, i) => (i === index ? f : x)) });

  let caption: ReactNode = label;
  if (value) {
    caption = naming ? (
      <NameInput
        inputRef={nameField}
        value={value.label ?? ""}
        onDone={(text) => {
          setNaming(false);
          if (text === undefined) return;
          const { label: _old, ...rest } = value;
          setValue(text.trim() === "" ? rest : { ...value, label: text });
        }}
      />
    ) : (
      <>
        <AggregateMenu
          value={value}
          numeric={isNumericType(columns.find((c) => c.name === field)?.type ?? "string")}
          disabled={disabled}
          onChange={setValue}
        />
        <span>{value.label?.trim() ? value.label.trim() : `of ${label}`}</span>
      </>
    );
  } else if (filter) {
    caption = (
      <Popover
        open={open}
        onOpenChange={setOpen}
        label={`${label} values`}
        trigger={
          <button type="button" className="link" disabled={disabled} onClick={() => setOpen(!open)}>
            {filterCaption(filter, label)}
          </button>
        }
      >
        <FilterValuePicker
          filter={filter}
          table={storedTable(props.table)?.ref}
          onChange={setFilter}
          disabled={disabled}
        />
      </Popover>
    );
  }

  return (
    <li
      className={`pivot-chip${drop.isOver ? " over" : ""}`}
      ref={drop.setNodeRef}
      data-testid={`pivot-item-${area}`}
      data-field={field}
    >
      <button
        type="button"
        className="icon-btn drag-handle"
        aria-label={`Drag ${label}`}
        ref={drag.setNodeRef}
        {...drag.attributes}
        {...drag.listeners}
      >
        <GripVertical size={13} aria-hidden />
      </button>
      <span className="pivot-chip-caption" title={value ? valueCaption(value, columns) : label}>
        {caption}
      </span>
      <Menu.Root>
        <Menu.Trigger className="icon-btn" aria-label={`${label} options`} disabled={disabled}>
          <MoreHorizontal size={13} aria-hidden />
        </Menu.Trigger>
        <Menu.Portal>
          <Menu.Content
            className="menu"
            onCloseAutoFocus={(e) => {
              if (!keepFocus.current) return;
              keepFocus.current = false;
              e.preventDefault();
              nameField.current?.focus();
            }}
          >
            <Menu.Item className="menu-item" disabled={index === 0} onSelect={() => move(area, index - 1)}>
              Move up
            </Menu.Item>
            <Menu.Item
              className="menu-item"
              disabled={index === count - 1}
              onSelect={() => move(area, index + 1)}
            >
              Move down
            </Menu.Item>
            {PIVOT_AREAS.filter((a) => a !== area).map((a) => (
              <Menu.Item key={a} className="menu-item" onSelect={() => move(a)}>
                Move to {AREA_LABELS[a]}
              </Menu.Item>
            ))}
            {value && (
              <Menu.Item
                className="menu-item"
                onSelect={() => {
                  keepFocus.current = true;
                  setNaming(true);
                }}
              >
                Custom name…
              </Menu.Item>
            )}
            <Menu.Separator className="menu-sep" />
            <Menu.Item className="menu-item danger" onSelect={remove}>
              {value ? "Remove value" : "Remove field"}
            </Menu.Item>
          </Menu.Content>
        </Menu.Portal>
      </Menu.Root>
      <button
        type="button"
        className="icon-btn"
        aria-label={`Remove ${label}`}
        disabled={disabled}
        onClick={remove}
      >
        <X size={13} aria-hidden />
      </button>
    </li>
  );
}

function NameInput({
  value,
  onDone,
  inputRef,
}: {
  value: string;
  onDone(text: string | undefined): void;
  inputRef?: Ref<HTMLInputElement>;
}) {
  const [text, setText] = useState(value);
  return (
    <input
      ref={inputRef}
      className="input"
      aria-label="Custom name"
      data-escape-closes
      autoFocus
      value={text}
      onChange={(e) => setText(e.target.value)}
      onBlur={() => onDone(text)}
      onKeyDown={(e) => {
        if (e.key === "Enter") {
          e.preventDefault();
          onDone(text);
        } else if (e.key === "Escape") {
          e.preventDefault();
          e.stopPropagation();
          onDone(undefined);
        }
      }}
    />
  );
}

function AggregateMenu({
  value,
  numeric,
  disabled,
  onChange,
}: {
  value: PivotValue;
  numeric: boolean;
  disabled: boolean;
  onChange(v: PivotValue): void;
}) {
  return (
    <Menu.Root>
      <Menu.Trigger className="btn small" aria-label="Summarize value by" disabled={disabled}>
        {AGGREGATE_LABELS[value.aggregate]} <ChevronDown size={12} aria-hidden />
      </Menu.Trigger>
      <Menu.Portal>
        <Menu.Content className="menu">
          <Menu.Label className="menu-label">Summarize value by</Menu.Label>
          {PIVOT_AGGREGATES.map((a) => (
            <Menu.Item
              key={a}
              className="menu-item"
              disabled={!numeric && (a === "sum" || a === "average")}
              onSelect={() => onChange({ ...value, aggregate: a })}
            >
              {AGGREGATE_LABELS[a]}
            </Menu.Item>
          ))}
          {!numeric && <p className="muted menu-note">Sum and Average need a number field.</p>}
        </Menu.Content>
      </Menu.Portal>
    </Menu.Root>
  );
}

/**
 * The input when it is a stored table, whose values can be read; an earlier script step's output is
 * worked out only when the script runs, so its filter values are typed in.
 */
const storedTable = (table: Table | undefined): StoredTable | undefined =>
  table?.ref ? (table as StoredTable) : undefined;

function WideColumnsWarning({ config, table }: { config: PivotConfig; table: StoredTable | undefined }) {
  const checks = useQueries({
    queries: config.columns.map((column) => ({
      queryKey: table ? queryKeys.tables.distinct(table.ref, column, "") : ["tables", "distinct", null],
      queryFn: ({ signal }: { signal: AbortSignal }) =>
        api.tables.distinct(table!.ref, { column, limit: WIDE_LIMIT }, signal),
      enabled: table !== undefined,
      staleTime: 60_000,
    })),
  });
  const wide = config.columns.filter((_, i) => checks[i]?.data?.truncated);
  if (wide.length === 0) return null;
  const one = wide.length === 1;
  const names = wide.map((f) => fieldLabel(f, table?.columns ?? [])).join(", ");
  return (
    <p className="warning" role="status">
      {`${names} ${one ? "has" : "have"} more than 200 different values, so the result will be very wide (it stops at 1,000 columns). Consider moving ${one ? "it" : "them"} to Rows.`}
    </p>
  );
}

function LayoutPreview({ config, columns }: { config: PivotConfig; columns: ColumnModel[] }) {
  if (config.rows.length === 0 && config.values.length === 0) {
    return <p className="muted pivot-preview">Add fields to Rows and Values to build the pivot table.</p>;
  }
  const label = (f: string) => fieldLabel(f, columns);
  const rowHead = config.rows.length > 0 ? config.rows.map(label).join(" › ") : "Rows?";
  const colHead =
    config.columns.length > 0
      ? `${config.columns.map(label).join(" › ")} →`
      : config.values.map((v) => valueCaption(v, columns)).join(" · ");
  const totalColumn = config.grandTotal && config.columns.length > 0;
  const cells = (n: number) => Array.from({ length: n }, (_, i) => <td key={i}>…</td>);
  const width = 1 + (totalColumn ? 1 : 0);
  return (
    <table className="preview-table pivot-preview" aria-label="Layout preview">
      <thead>
        <tr>
          <th>{rowHead}</th>
          <th>{colHead}</th>
          {totalColumn && <th>Grand Total</th>}
        </tr>
      </thead>
      <tbody>
        {config.subtotals && config.rows.length >= 2 && (
          <tr className="row-subtotal">
            <td>{label(config.rows[0])} subtotal</td>
            {cells(width)}
          </tr>
        )}
        <tr>
          <td>{config.rows.length > 0 ? label(config.rows[config.rows.length - 1]) : "Rows?"}</td>
          {cells(width)}
        </tr>
        {config.grandTotal && (
          <tr className="row-grand-total">
            <td>Grand Total</td>
            {cells(width)}
          </tr>
        )}
      </tbody>
    </table>
  );
}
