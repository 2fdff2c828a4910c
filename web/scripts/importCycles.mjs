// Finds import cycles among the interface's own modules. A cycle makes the order in which modules
// are evaluated depend on which one is loaded first, so a value read at load time can be undefined;
// a cycle of type imports does no harm at run time but still ties the modules so that neither can be
// read, tested or moved without the other, so type imports count too.
import fs from "node:fs";
import path from "node:path";
import ts from "typescript";

const EXTENSIONS = [".ts", ".tsx", ".js", ".mjs"];

/** The module names one module's text imports or re-exports, type imports and dynamic imports included. */
export function importedModules(fileName, text) {
  return ts.preProcessFile(text, true, true).importedFiles.map((f) => f.fileName);
}

function resolve(from, specifier, exists) {
  if (!specifier.startsWith(".")) return undefined;
  const base = path.resolve(path.dirname(from), specifier);
  const candidates = [
    base,
    ...EXTENSIONS.map((e) => base + e),
    ...EXTENSIONS.map((e) => path.join(base, "index" + e)),
  ];
  return candidates.find(exists);
}

/** The module graph: each file and the project files it imports at run time. */
export function moduleGraph(files, read, exists) {
  const graph = new Map();
  for (const file of files) {
    const targets = importedModules(file, read(file))
      .map((s) => resolve(file, s, exists))
      .filter((t) => t !== undefined);
    graph.set(file, [...new Set(targets)]);
  }
  return graph;
}

/** Every group of modules that import each other (Tarjan's strongly connected components), each as one cycle path. */
export function findCycles(graph) {
  let next = 0;
  const index = new Map();
  const low = new Map();
  const stack = [];
  const onStack = new Set();
  const groups = [];
  const strong = (v) => {
    index.set(v, next);
    low.set(v, next);
    next += 1;
    stack.push(v);
    onStack.add(v);
    for (const w of graph.get(v) ?? []) {
      if (!graph.has(w)) continue;
      if (!index.has(w)) {
        strong(w);
        low.set(v, Math.min(low.get(v), low.get(w)));
      } else if (onStack.has(w)) {
        low.set(v, Math.min(low.get(v), index.get(w)));
      }
    }
    if (low.get(v) === index.get(v)) {
      const group = [];
      let w;
      do {
        w = stack.pop();
        onStack.delete(w);
        group.push(w);
      } while (w !== v);
      const selfLoop = (graph.get(v) ?? []).includes(v);
      if (group.length > 1 || selfLoop) groups.push(group);
    }
  };
  for (const v of [...graph.keys()].sort()) if (!index.has(v)) strong(v);
  return groups.map((group) => cyclePath(graph, new Set(group)));
}

/** One concrete loop through a strongly connected group, for the message: a -> b -> ... -> a. */
function cyclePath(graph, members) {
  const start = [...members].sort()[0];
  const previous = new Map([[start, undefined]]);
  const queue = [start];
  while (queue.length > 0) {
    const v = queue.shift();
    for (const w of graph.get(v) ?? []) {
      if (!members.has(w)) continue;
      if (w === start) {
        const loop = [start];
        for (let u = v; u !== start; u = previous.get(u)) loop.splice(1, 0, u);
        return [...loop, start];
      }
      if (!previous.has(w)) {
        previous.set(w, v);
        queue.push(w);
      }
    }
  }
  return [start, start];
}

function sourceFiles(dir) {
  const out = [];
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) out.push(...sourceFiles(full));
    else if (/\.(ts|tsx)$/.test(entry.name) && !/\.d\.ts$/.test(entry.name)) out.push(full);
  }
  return out;
}

export function checkDirectory(root) {
  const files = sourceFiles(root);
  const graph = moduleGraph(
    files,
    (f) => fs.readFileSync(f, "utf8"),
    (f) => fs.existsSync(f) && fs.statSync(f).isFile(),
  );
  return findCycles(graph).map((loop) => loop.map((f) => path.relative(root, f)));
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const root = path.resolve(process.argv[2] ?? path.join(path.dirname(process.argv[1]), "..", "src"));
  const cycles = checkDirectory(root);
  if (cycles.length > 0) {
    console.error(`import cycles in ${root}:`);
    for (const loop of cycles) console.error(`  ${loop.join(" -> ")}`);
    process.exit(1);
  }
}
