// Work running in this window (command runs, exports), shown by the jobs indicator. In memory only.
import { create } from "zustand";
import { randomId } from "../format";

export interface LocalJob {
  id: string;
  status: "processing" | "queued";
  progress: { percent?: number; message: string; processed?: number; total?: number };
  cancellable: boolean;
  createdAt: number;
  updatedAt: number;
}

export interface JobsState {
  jobs: LocalJob[];
  cancellers: Record<string, () => void>;
  start(label: string, canceller?: () => void): string;
  setWaiting(id: string, waiting: boolean): void;
  setProgress(id: string, progress: Partial<LocalJob["progress"]>): void;
  finish(id: string): void;
  cancel(id: string): boolean;
}

export const useJobsStore = create<JobsState>()((set, get) => ({
  jobs: [],
  cancellers: {},
  start(label, canceller) {
    const id = randomId("job");
    const now = Date.now();
    set((s) => ({
      jobs: [
        ...s.jobs,
        {
          id,
          status: "processing",
          progress: { message: label },
          cancellable: !!canceller,
          createdAt: now,
          updatedAt: now,
        },
      ],
      cancellers: canceller ? { ...s.cancellers, [id]: canceller } : s.cancellers,
    }));
    return id;
  },
  setWaiting: (id, waiting) =>
    set((s) => ({
      jobs: s.jobs.map((j) =>
        j.id === id ? { ...j, status: waiting ? "queued" : "processing", updatedAt: Date.now() } : j,
      ),
    })),
  setProgress: (id, progress) =>
    set((s) => ({
      jobs: s.jobs.map((j) =>
        j.id === id ? { ...j, progress: { ...j.progress, ...progress }, updatedAt: Date.now() } : j,
      ),
    })),
  finish: (id) =>
    set((s) => {
      const { [id]: _gone, ...cancellers } = s.cancellers;
      return { jobs: s.jobs.filter((j) => j.id !== id), cancellers };
    }),
  cancel(id) {
    const canceller = get().cancellers[id];
    if (!canceller) return false;
    canceller();
    set((s) => ({
      jobs: s.jobs.map((j) =>
        j.id === id
          ? {
              ...j,
              cancellable: false,
              progress: { ...j.progress, message: `Cancelling ${j.progress.message}`.trim() },
            }
          : j,
      ),
    }));
    return true;
  },
}));

export const jobsText = (n: number) =>
  n === 0 ? "No jobs running" : `${n} job${n === 1 ? "" : "s"} running`;
