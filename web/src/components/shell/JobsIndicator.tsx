// How many jobs run in this window, with a popover listing them and a way to cancel each.
import { Activity, CircleDot, Loader2, X } from "lucide-react";
import { useEffect, useState } from "react";
import { formatClock, formatInteger } from "../../domain/format";
import { jobsText, type LocalJob, useJobsStore } from "../../domain/stores/jobs";
import { Popover } from "../Popover";

const TICK_MS = 500;

function useNow(active: boolean) {
  const [now, setNow] = useState(Date.now());
  useEffect(() => {
    if (!active) return;
    const t = setInterval(() => setNow(Date.now()), TICK_MS);
    return () => clearInterval(t);
  }, [active]);
  return now;
}

function JobLine({ job, now }: { job: LocalJob; now: number }) {
  const p = job.progress;
  return (
    <li className="job" data-testid="job">
      <div className="row">
        <span className="job-message">{p.message || job.status}</span>
        <span className="muted" title="Time since this job started">
          {formatClock(now - job.createdAt)}
        </span>
        <span className="muted">
          {job.status === "queued" ? "Waiting" : p.percent !== undefined ? `${p.percent}%` : "…"}
        </span>
        {job.cancellable && (
          <button
            type="button"
            className="icon-btn"
            aria-label="Cancel job"
            onClick={() => useJobsStore.getState().cancel(job.id)}
          >
            <X size={12} aria-hidden />
          </button>
        )}
      </div>
      {job.status === "queued" ? (
        <p className="muted">Starts when a running command finishes.</p>
      ) : (
        <>
          <progress max={100} value={p.percent} />
          {p.total !== undefined && p.total > 0 && (
            <span className="muted">
              {formatInteger(p.processed ?? 0)} / {formatInteger(p.total)} rows
            </span>
          )}
        </>
      )}
    </li>
  );
}

export function JobsIndicator({ variant }: { variant: "top-bar" | "status-bar" }) {
  const jobs = useJobsStore((s) => s.jobs);
  const [open, setOpen] = useState(false);
  const now = useNow(open && jobs.length > 0);
  const text = jobsText(jobs.length);
  const busy = jobs.length > 0;
  const trigger =
    variant === "top-bar" ? (
      <button type="button" className="btn jobs-btn" aria-label={text} onClick={() => setOpen(!open)}>
        {busy ? <Loader2 size={14} className="spin" aria-hidden /> : <Activity size={14} aria-hidden />}
        {busy ? `${jobs.length} running` : "Jobs"}
      </button>
    ) : (
      <button type="button" className="link jobs-status" onClick={() => setOpen(!open)}>
        {busy ? <Loader2 size={12} className="spin" aria-hidden /> : <CircleDot size={10} aria-hidden />}{" "}
        {text}
      </button>
    );
  return (
    // Stays above a dialog's backdrop (a long run in the raw runner), so a job can be followed and
    // cancelled while the dialog that started it waits.
    <div className="jobs-indicator">
      <Popover
        open={open}
        onOpenChange={setOpen}
        label={text}
        trigger={trigger}
        align={variant === "top-bar" ? "end" : "start"}
      >
        <div className="jobs-popover" data-testid="jobs-popover">
          <h3>{text}</h3>
          {busy ? (
            <ul className="plain-list">
              {jobs.map((j) => (
                <JobLine key={j.id} job={j} now={now} />
              ))}
            </ul>
          ) : (
            <p className="muted">Operations, imports and script runs appear here while they execute.</p>
          )}
        </div>
      </Popover>
    </div>
  );
}
