// The window's one query cache, which the screens read and the domain refreshes.
import { QueryClient } from "@tanstack/react-query";

export function makeQueryClient() {
  return new QueryClient({
    defaultOptions: {
      queries: { staleTime: 60_000, gcTime: 300_000, retry: 1, refetchOnWindowFocus: false },
    },
  });
}

export const queryClient = makeQueryClient();
