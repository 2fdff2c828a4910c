// The command palette: every registered command that is shown and available, grouped, filtered by
// a fuzzy match of what the user types.
import * as Dialog from "@radix-ui/react-dialog";
import { Command as Cmdk, defaultFilter } from "cmdk";
import { CircleDot } from "lucide-react";
import { Fragment, type ComponentType, useSyncExternalStore } from "react";
import {
  COMMAND_GROUPS,
  type Command,
  CommandRegistry,
  effectiveShortcut,
  formatShortcut,
} from "../../domain/shortcuts";
import { useLayoutStore } from "../../domain/stores/layout";

const subscribe = (listener: () => void) => CommandRegistry.subscribe(listener);
const snapshot = () => CommandRegistry.list();

export function CommandPalette() {
  const open = useLayoutStore((s) => s.commandPaletteOpen);
  const setOpen = useLayoutStore((s) => s.setCommandPaletteOpen);
  const commands = useSyncExternalStore(subscribe, snapshot);
  if (!open) return null;
  const shown = commands.filter((c) => !c.hidden && (c.when ? c.when() : true));
  const choose = (c: Command) => {
    if (c.disabled) return;
    setOpen(false);
    c.run();
  };
  const groups = COMMAND_GROUPS.map((g) => ({ ...g, items: shown.filter((c) => c.group === g.id) })).filter(
    (g) => g.items.length > 0,
  );
  return (
    <Dialog.Root open onOpenChange={setOpen}>
      <Dialog.Portal>
        <Dialog.Overlay className="dialog-overlay" />
        <Dialog.Content className="dialog palette" aria-describedby={undefined}>
          <Dialog.Title className="sr-only">Command palette</Dialog.Title>
          <Dialog.Description className="sr-only">Search tables, scripts and commands</Dialog.Description>
          <Cmdk
            label="Command palette"
            loop
            // An item is found by its title and keywords only, never by its id.
            filter={(_value, search, keywords) => defaultFilter(keywords?.join(" ") ?? "", search)}
          >
            <Cmdk.Input className="input" placeholder="Type a command or search…" autoFocus />
            <Cmdk.List className="palette-list">
              <Cmdk.Empty>No results.</Cmdk.Empty>
              {groups.map((g) => (
                <Fragment key={g.id}>
                  <Cmdk.Group heading={g.label}>
                    {g.items.map((c) => {
                      const Icon = (c.icon as ComponentType<{ size?: number }> | undefined) ?? CircleDot;
                      const shortcut = effectiveShortcut(c);
                      return (
                        <Cmdk.Item
                          key={c.id}
                          value={`${c.id} ${c.title}`}
                          keywords={[c.title, ...(c.keywords ?? [])]}
                          disabled={c.disabled}
                          onSelect={() => choose(c)}
                          className="palette-item"
                        >
                          <Icon size={14} />
                          <span className="palette-title">{c.title}</span>
                          <span className="muted palette-hint">
                            {c.disabled
                              ? (c.disabledReason ?? "Coming soon")
                              : shortcut
                                ? formatShortcut(shortcut)
                                : null}
                          </span>
                        </Cmdk.Item>
                      );
                    })}
                  </Cmdk.Group>
                  <Cmdk.Separator className="menu-sep" />
                </Fragment>
              ))}
            </Cmdk.List>
          </Cmdk>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
