import { useEffect } from "react";

export function NotFoundPage() {
  useEffect(() => {
    document.title = "404: This page could not be found.";
    return () => {
      document.title = "Tessra Analytics";
    };
  }, []);
  return (
    <div className="not-found">
      <h1>404</h1>
      <p>This page could not be found.</p>
    </div>
  );
}
