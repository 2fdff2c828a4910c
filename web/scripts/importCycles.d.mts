export function importedModules(fileName: string, text: string): string[];
export function moduleGraph(
  files: string[],
  read: (file: string) => string,
  exists: (file: string) => boolean,
): Map<string, string[]>;
export function findCycles(graph: Map<string, string[]>): string[][];
export function checkDirectory(root: string): string[][];
