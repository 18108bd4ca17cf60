// Prints the client's import graph problems: imports that run up the layers, a screen importing
// another screen, and import circles. Exits 1 when there are any, so it can guard a check.
//
// Layers, lowest first; a file may import its own layer or any lower one. screens/shared is the
// screens' common shelf, so every screen may use it.
import { readdirSync, readFileSync, existsSync, statSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const LAYERS = ['gateway', 'lib', 'widgets', 'documents', 'frame', 'screens', 'shell', 'main.tsx'];

const src = resolve(dirname(fileURLToPath(import.meta.url)), '../src');

function sourceFiles(dir) {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return sourceFiles(path);
    return /\.tsx?$/.test(name) && !/\.test\.tsx?$/.test(name) ? [path] : [];
  });
}

// Static imports and re-exports (type-only ones too: they tie the design together just the same)
// and dynamic import() calls.
const IMPORT =
  /(?:^|\n)\s*(?:import|export)\s+(?:type\s+)?(?:[^'";]*?\s+from\s+)?['"]([^'"]+)['"]|import\(\s*['"]([^'"]+)['"]\s*\)/g;

function resolveImport(from, spec) {
  if (!spec.startsWith('.')) return null;
  const base = resolve(dirname(from), spec);
  for (const candidate of [base, `${base}.ts`, `${base}.tsx`, join(base, 'index.ts')]) {
    if (existsSync(candidate) && statSync(candidate).isFile()) return candidate;
  }
  return null;
}

const name = (file) => relative(src, file);
const layerOf = (file) => LAYERS.indexOf(name(file).split('/')[0]);
const screenOf = (file) => {
  const parts = name(file).split('/');
  return parts[0] === 'screens' && parts[1] !== 'shared' ? parts[1] : null;
};

const files = sourceFiles(src);
const edges = new Map();
for (const file of files) {
  const text = readFileSync(file, 'utf8');
  const targets = new Set();
  for (const match of text.matchAll(IMPORT)) {
    const target = resolveImport(file, match[1] ?? match[2]);
    if (target && /\.tsx?$/.test(target)) targets.add(target);
  }
  edges.set(file, [...targets]);
}

const upward = [];
const sideways = [];
for (const [file, targets] of edges) {
  for (const target of targets) {
    if (layerOf(target) > layerOf(file)) upward.push(`${name(file)} -> ${name(target)}`);
    else if (screenOf(file) && screenOf(target) && screenOf(file) !== screenOf(target)) {
      sideways.push(`${name(file)} -> ${name(target)}`);
    }
  }
}

// Tarjan's strongly connected components: each component of more than one file is a circle.
function circles() {
  const index = new Map();
  const low = new Map();
  const stack = [];
  const onStack = new Set();
  const found = [];
  let next = 0;
  const visit = (file) => {
    index.set(file, next);
    low.set(file, next);
    next += 1;
    stack.push(file);
    onStack.add(file);
    for (const target of edges.get(file) ?? []) {
      if (!index.has(target)) {
        visit(target);
        low.set(file, Math.min(low.get(file), low.get(target)));
      } else if (onStack.has(target)) {
        low.set(file, Math.min(low.get(file), index.get(target)));
      }
    }
    if (low.get(file) !== index.get(file)) return;
    const component = [];
    let member;
    do {
      member = stack.pop();
      onStack.delete(member);
      component.push(name(member));
    } while (member !== file);
    if (component.length > 1) found.push(component.sort());
  };
  for (const file of files) if (!index.has(file)) visit(file);
  return found;
}

const cycles = circles();
const section = (title, lines) => {
  console.log(`${title}: ${lines.length}`);
  for (const line of lines) console.log(`  ${line}`);
};
console.log(`${files.length} files, layers (lowest first): ${LAYERS.join(' < ')}`);
section('upward imports', upward.sort());
section('screen to another screen', sideways.sort());
section(
  'circles',
  cycles.map((c) => c.join(' <-> ')),
);
process.exitCode = upward.length + sideways.length + cycles.length > 0 ? 1 : 0;
