// The general scripting interface: a thin, frozen namespace over the invoke
// entry. The page itself only ever uses __HOST_INTERNALS__.invoke.
(() => {
  if (window.__KESTROVA__ || !window.__HOST_INTERNALS__) return;
  const invoke = (cmd, args = {}, options) => window.__HOST_INTERNALS__.invoke(cmd, args, options);
  Object.defineProperty(window, '__KESTROVA__', { value: Object.freeze({ core: Object.freeze({ invoke }) }) });
})();
