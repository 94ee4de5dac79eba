// A command's answer as a list: anything else (a missing or malformed
// answer) counts as an empty one.
export function asList(value) {
  return Array.isArray(value) ? value : [];
}
