import * as Tooltip from "@radix-ui/react-tooltip";
import { type QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { ThemeProvider, useTheme } from "next-themes";
import type { ReactNode } from "react";
import { Toaster } from "sonner";
import { UpdatePrompt } from "./components/shell/UpdatePrompt";
import { queryClient } from "./domain/queryClient";

// A window driven by WebDriver (window tests, benchmarks) may time queries through the page's own
// cache; an ordinary window never exposes it.
if (typeof navigator !== "undefined" && navigator.webdriver) {
  (window as unknown as { __TESSRA_QUERY_CLIENT__: QueryClient }).__TESSRA_QUERY_CLIENT__ = queryClient;
}

function ThemedToaster() {
  const { resolvedTheme } = useTheme();
  return (
    <Toaster
      position="bottom-right"
      richColors
      closeButton
      visibleToasts={3}
      theme={resolvedTheme === "dark" ? "dark" : "light"}
    />
  );
}

export function AppProviders({ children }: { children: ReactNode }) {
  return (
    <QueryClientProvider client={queryClient}>
      <ThemeProvider
        attribute="class"
        defaultTheme="light"
        enableSystem
        enableColorScheme
        disableTransitionOnChange
      >
        <Tooltip.Provider delayDuration={300}>
          {children}
          <UpdatePrompt />
          <ThemedToaster />
        </Tooltip.Provider>
      </ThemeProvider>
    </QueryClientProvider>
  );
}
