// The script executions of this page, kept in memory only: the newest supplies a saved script's last
// execution, and the script editor lists them.

export interface ExecutionRecord {
  id: string;
  scriptId?: string;
  status: string;
  [key: string]: unknown;
}

export const MAX_EXECUTIONS = 200;
const executions = new Map<string, ExecutionRecord>();

export const executionMemory = {
  remember(e: ExecutionRecord) {
    executions.delete(e.id);
    executions.set(e.id, e);
    while (executions.size > MAX_EXECUTIONS) executions.delete(executions.keys().next().value as string);
  },
  get: (id: string) => executions.get(id),
  forScript: (scriptId: string) => [...executions.values()].filter((e) => e.scriptId === scriptId).reverse(),
  newest(scriptId: string) {
    return executionMemory.forScript(scriptId)[0];
  },
  repoint(from: string, to: string) {
    for (const e of executions.values()) if (e.scriptId === from) e.scriptId = to;
  },
};
