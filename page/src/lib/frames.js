// `run` at most once an animation frame, however often `schedule()` is
// called meanwhile (scroll and pointer events come many a frame); `cancel()`
// drops a run still to come.
export function oncePerFrame(run) {
  let frame = 0;
  return {
    schedule() {
      if (frame) return;
      frame = requestAnimationFrame(() => {
        frame = 0;
        run();
      });
    },
    cancel() {
      if (frame) cancelAnimationFrame(frame);
      frame = 0;
    },
  };
}

// Resolves once what the page holds now has been painted: two animation
// frames, or 100 ms at most for a window that is not drawing.
export function whenPainted() {
  return new Promise((done) => {
    const timer = setTimeout(done, 100);
    if (typeof requestAnimationFrame !== 'function') return;
    requestAnimationFrame(() =>
      requestAnimationFrame(() => {
        clearTimeout(timer);
        done();
      }),
    );
  });
}
