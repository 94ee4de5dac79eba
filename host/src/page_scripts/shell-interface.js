// The shell's part of the scripting interface: open() asks the host to open a
// path, which the permissions decide.
(() => {
  const core = window.__KESTROVA__;
  if (!core || window.__KESTROVA_SHELL__) return;
  const open = (path, openWith) => core.core.invoke('plugin:shell|open', { path, with: openWith });
  Object.defineProperty(window, '__KESTROVA_SHELL__', { value: Object.freeze({ open }) });
})();
