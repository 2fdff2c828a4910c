// The words a table's source and status show as, on its header and in its details.
export const SOURCE_BADGES: Record<string, string> = {
  upload: "Imported",
  generated: "Generated",
  external: "External",
};

export const STATUS_LABELS: Record<string, string> = { ready: "Ready" };
