// The state of a run, as a small tinted badge with an icon.
import { Ban, CheckCircle2, Clock, Loader2, XCircle } from "lucide-react";

const LOOK = {
  queued: { Icon: Clock, tint: "neutral" },
  processing: { Icon: Loader2, tint: "info" },
  completed: { Icon: CheckCircle2, tint: "ok" },
  failed: { Icon: XCircle, tint: "danger" },
  cancelled: { Icon: Ban, tint: "neutral" },
} as const;

export function StatusBadge({ status }: { status: string }) {
  const look = LOOK[status as keyof typeof LOOK] ?? LOOK.queued;
  return (
    <span className={`badge status-${look.tint}`} data-status={status}>
      <look.Icon size={11} className={status === "processing" ? "spin" : undefined} aria-hidden /> {status}
    </span>
  );
}
