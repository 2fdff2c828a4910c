export function PlaceholderPage({ title }: { title: string }) {
  return (
    <main className="placeholder">
      <h1>{title}</h1>
      <p>This page has no content yet.</p>
    </main>
  );
}
