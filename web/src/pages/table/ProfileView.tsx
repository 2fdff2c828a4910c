// Column statistics from the engine's profile, one card per column, with a chart by kind.
import { typeLabel } from "../../domain/columns";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { Loader2, RefreshCw } from "lucide-react";
import { useState } from "react";
import { Bar, BarChart, Cell, ResponsiveContainer, Tooltip, XAxis, YAxis } from "recharts";
import { toast } from "sonner";
import type { StoredTable as Table } from "../../domain/adapters";
import { api } from "../../domain/api";
import { formatDate, formatDateTime } from "../../domain/format";
import { userMessage } from "../../domain/ipc/errors";
import { queryKeys } from "../../domain/queryKeys";
import { ListSkeleton } from "../../components/EmptyState";
import { ErrorPanel } from "../../components/ErrorPanel";
import { abbreviate, barLabel, chartColour, countText, measureText } from "./profileFormat";

const POLL_MS = 1_500;

interface ProfileColumn {
  columnId: string;
  kind?: "numeric" | "categorical" | "date" | "boolean";
  [key: string]: unknown;
}
type Profile = Awaited<ReturnType<typeof api.tables.profile>>;

export function ProfileView({ table }: { table: Table }) {
  const client = useQueryClient();
  const [refreshing, setRefreshing] = useState(false);
  const query = useQuery({
    queryKey: queryKeys.tables.profile(table.ref),
    queryFn: () => api.tables.profile(table.ref),
    refetchInterval: (q) =>
      (q.state.data as { status?: string } | undefined)?.status === "pending" ? POLL_MS : false,
  });
  if (query.isLoading) return <ListSkeleton rows={6} />;
  if (query.error || !query.data) {
    return (
      <ErrorPanel
        error={query.error}
        title="Could not load the profile"
        onRetry={() => void query.refetch()}
      />
    );
  }
  if ((query.data as { status: string }).status === "pending") {
    return (
      <div className="empty-state">
        <Loader2 className="spin" size={24} aria-hidden />
        <p className="empty-title">Profiling table…</p>
        <p className="empty-text">
          Column statistics are computed by the engine once and cached. Large tables take a few seconds.
        </p>
      </div>
    );
  }
  const profile = query.data.profile;
  const refresh = async () => {
    setRefreshing(true);
    try {
      const fresh = await api.tables.profile(table.ref, { refresh: true });
      client.setQueryData<Profile>(queryKeys.tables.profile(table.ref), fresh);
    } catch (e) {
      toast.error(userMessage(e));
    } finally {
      setRefreshing(false);
    }
  };
  const byId = new Map(table.columns.map((c) => [c.id, c]));
  const cards = (profile.columns as ProfileColumn[]).filter((c) => byId.has(c.columnId));
  const busy = refreshing || query.isFetching;
  return (
    <div className="profile-view" data-testid="profile-view">
      <div className="profile-head">
        <span>
          Profiled {countText(profile.rowCount)} rows · generated{" "}
          {formatDateTime(profile.generatedAt as string)}
        </span>
        <button type="button" className="btn" disabled={busy} onClick={() => void refresh()}>
          <RefreshCw size={14} className={busy ? "spin" : undefined} aria-hidden /> Refresh profile
        </button>
      </div>
      <div className="profile-cards">
        {cards.map((p, i) => {
          const column = byId.get(p.columnId)!;
          return (
            <section key={p.columnId} className="profile-card" aria-label={column.label}>
              <h3>
                {column.label} <span className="muted">{typeLabel(column.type)}</span>
              </h3>
              <ProfileCard p={p} index={i} />
            </section>
          );
        })}
      </div>
    </div>
  );
}

function Figures({ items }: { items: [string, string][] }) {
  return (
    <dl className="figures">
      {items.map(([k, v]) => (
        <div key={k}>
          <dt>{k}</dt>
          <dd>{v}</dd>
        </div>
      ))}
    </dl>
  );
}

function Columns({
  data,
  index,
  tip,
}: {
  data: { label: string; count: number; tip?: string }[];
  index: number;
  tip?: boolean;
}) {
  return (
    <ResponsiveContainer width="100%" height={140}>
      <BarChart data={data}>
        <XAxis dataKey="label" fontSize={10} />
        <YAxis fontSize={10} width={40} />
        <Tooltip
          labelFormatter={(l, payload) => (tip ? ((payload?.[0]?.payload as { tip?: string })?.tip ?? l) : l)}
        />
        <Bar dataKey="count" fill={chartColour(index)} isAnimationActive={false} />
      </BarChart>
    </ResponsiveContainer>
  );
}

function Bars({ data, index }: { data: { label: string; count: number }[]; index: number }) {
  return (
    <ResponsiveContainer width="100%" height={Math.max(60, data.length * 22)}>
      <BarChart data={data} layout="vertical">
        <XAxis type="number" fontSize={10} />
        <YAxis type="category" dataKey="label" width={110} fontSize={10} />
        <Tooltip />
        <Bar dataKey="count" isAnimationActive={false}>
          {data.map((_, j) => (
            <Cell key={j} fill={chartColour(index, j)} />
          ))}
        </Bar>
      </BarChart>
    </ResponsiveContainer>
  );
}

function ProfileCard({ p, index }: { p: ProfileColumn; index: number }) {
  switch (p.kind) {
    case "numeric": {
      const bins = (p.histogram as { binStart: number; binEnd: number; count: number }[] | undefined) ?? [];
      return (
        <>
          <Figures
            items={[
              ["Count", countText(p.count)],
              ["Nulls", countText(p.nullCount)],
              ["Mean", measureText(p.mean)],
              ["Median", measureText(p.median)],
              ["Min", measureText(p.min)],
              ["Max", measureText(p.max)],
              ["Std dev", measureText(p.stdDev)],
              ["Sum", typeof p.sum === "number" ? abbreviate(p.sum) : "—"],
              ["Zeros", countText(p.zeroCount)],
              ["Negatives", countText(p.negativeCount)],
            ]}
          />
          <Columns
            index={index}
            tip
            data={bins.map((b) => ({
              label: abbreviate(b.binStart),
              count: b.count,
              tip: `${b.binStart} – ${b.binEnd}`,
            }))}
          />
          <p className="muted">Histogram of the 1st–99th percentile.</p>
        </>
      );
    }
    case "categorical": {
      const top = (p.topValues as { value: string; count: number }[] | undefined) ?? [];
      return (
        <>
          <Figures
            items={[
              ["Count", countText(p.count)],
              ["Nulls", countText(p.nullCount)],
              ["Distinct", countText(p.distinctCount)],
            ]}
          />
          {top.length === 0 ? (
            <p className="muted">Unique identifier — every value is distinct.</p>
          ) : (
            <Bars
              index={index}
              data={top.map((t) => ({ label: barLabel(String(t.value)), count: t.count }))}
            />
          )}
        </>
      );
    }
    case "date": {
      const months = (p.byMonth as { month: string; count: number }[] | undefined) ?? [];
      return (
        <>
          <Figures
            items={[
              ["Count", countText(p.count)],
              ["Nulls", countText(p.nullCount)],
              ["Earliest", formatDate(p.min as string)],
              ["Latest", formatDate(p.max as string)],
            ]}
          />
          <Columns index={index} data={months.map((m) => ({ label: m.month, count: m.count }))} />
        </>
      );
    }
    case "boolean":
      return (
        <>
          <Figures
            items={[
              ["True", countText(p.trueCount)],
              ["False", countText(p.falseCount)],
              ["Nulls", countText(p.nullCount)],
            ]}
          />
          <Bars
            index={index}
            data={[
              { label: "true", count: Number(p.trueCount ?? 0) },
              { label: "false", count: Number(p.falseCount ?? 0) },
              { label: "null", count: Number(p.nullCount ?? 0) },
            ]}
          />
        </>
      );
    default:
      return null;
  }
}
