// A panel anchored under its button; closes on Escape or a press outside it.
import { type ReactNode, useEffect, useRef } from "react";

export function Popover({
  open,
  onOpenChange,
  trigger,
  label,
  children,
  align = "start",
}: {
  open: boolean;
  onOpenChange(open: boolean): void;
  trigger: ReactNode;
  label: string;
  children: ReactNode;
  align?: "start" | "end";
}) {
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    const onDown = (e: PointerEvent) => {
      if (box.current && !box.current.contains(e.target as Node)) onOpenChange(false);
    };
    const onKey = (e: KeyboardEvent) => e.key === "Escape" && onOpenChange(false);
    document.addEventListener("pointerdown", onDown);
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("pointerdown", onDown);
      document.removeEventListener("keydown", onKey);
    };
  }, [open, onOpenChange]);
  return (
    <div className="popover-anchor" ref={box}>
      {trigger}
      {open && (
        <div className={`popover popover-${align}`} role="dialog" aria-label={label}>
          {children}
        </div>
      )}
    </div>
  );
}
