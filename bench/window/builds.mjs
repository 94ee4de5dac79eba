// What the window benchmarks that compare builds share: the builds named on
// the command line, and the figures each launch records, printed as medians
// beside every value.
import { loadavg } from 'node:os';
import { resolve } from 'node:path';
import { defaultApp } from '../../testing/window.mjs';

// The builds given as name@kestrova-studio, or the default build alone.
export function buildsFrom(args) {
  return (args.length > 0 ? args : [`app@${defaultApp}`]).map((arg) => {
    const [name, binary] = arg.split('@');
    return { name, binary: resolve(binary) };
  });
}

export const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// Figures by build, in the builds' order, and by any other name after them
// (the server's own times): `record(name, figure, value)`; `print(machine,
// width)` gives the machine's load and `machine`, then a line a figure.
export function figureTable(builds) {
  const results = Object.fromEntries(builds.map((build) => [build.name, {}]));
  const record = (name, figure, value) => ((results[name] ??= {})[figure] ??= []).push(value);
  function print(machine, width) {
    const load = loadavg()
      .map((l) => l.toFixed(1))
      .join(' ');
    console.log(`Machine: load average ${load}; ${machine}`);
    for (const [name, figures] of Object.entries(results)) {
      for (const [figure, values] of Object.entries(figures))
        console.log(
          `${name.padEnd(10)} ${figure.padEnd(width)} ${Math.round(median(values))}  (${values.map(Math.round).join(', ')})`,
        );
    }
  }
  return { record, print };
}
