// The toast that shows a command text the interface is about to send or store, with a Copy action.
import { toast } from "sonner";

export function commandSentToast(text: string) {
  toast("Tessra command sent", {
    description: <pre className="toast-command">{text}</pre>,
    duration: 10_000,
    action: {
      label: "Copy",
      onClick: () => {
        navigator.clipboard
          .writeText(text)
          .then(() => toast.success("Tessra command copied"))
          .catch(() => toast.error("Could not copy"));
      },
    },
  });
}
