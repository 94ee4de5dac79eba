// Memory of a process tree, read from /proc.
import { readFileSync, readdirSync } from 'node:fs';

// Every process below `root`, found through the parent links in /proc.
export function processTree(root) {
  const parents = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      parents.set(Number(entry), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch {
      // gone meanwhile
    }
  }
  const inTree = (pid) => {
    for (let p = pid; p > 1; p = parents.get(p) ?? 0) if (p === root) return true;
    return false;
  };
  return [...parents.keys()].filter(inTree);
}

// RSS and PSS of the tree, in KiB, and the RSS of each kind of process in it
// (by its command name: the app, the web process, the network process).
export function treeMemory(root) {
  let rss = 0;
  let pss = 0;
  const byName = {};
  for (const pid of processTree(root)) {
    try {
      const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
      const name = readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
      const own = Number(/^Rss:\s+(\d+)/m.exec(rollup)?.[1] ?? 0);
      rss += own;
      pss += Number(/^Pss:\s+(\d+)/m.exec(rollup)?.[1] ?? 0);
      byName[name] = (byName[name] ?? 0) + own;
    } catch {
      // gone meanwhile
    }
  }
  return { rss, pss, byName };
}
