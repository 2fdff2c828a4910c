import { Clock, Settings, Trash2, Users } from "lucide-react";

const ICONS = { Recent: Clock, Trash: Trash2, "Shared with me": Users, Settings } as const;

export function PlaceholderPage({ title }: { title: keyof typeof ICONS }) {
  const Icon = ICONS[title];
  return (
    <div className="placeholder">
      <Icon size={40} className="muted" aria-hidden />
      <h1>{title}</h1>
      <p className="muted">This page has no content yet.</p>
    </div>
  );
}
