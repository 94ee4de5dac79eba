// Spans of a file's time line, in seconds: a trace of a person, a search hit.
// The player marks them under its video and moves between them; the person
// detail draws them along each file.

// A seek lands on a frame, which may be a little before the time asked for:
// a span that starts this close after the playhead is the one just jumped to.
const LANDING = 0.05;
// Within this much of a span's start PageUp goes on to the span before, as a
// second press of "previous" in a player does; later it goes back to the start.
export const RESTART_GRACE = 1;

const seconds = (value) => (typeof value === 'number' && Number.isFinite(value) && value > 0 ? value : 0);

// A span as drawn and played: no negative or unreadable times, and an end
// that never comes before its start.
export function cleanSpan(start, end) {
  const from = seconds(start);
  return { start: from, end: Math.max(from, seconds(end)) };
}

// Spans by start, then end; spans that tie keep their order.
export function orderSpans(spans) {
  return spans
    .map((span, index) => ({ span, index }))
    .sort((a, b) => a.span.start - b.span.start || a.span.end - b.span.end || a.index - b.index)
    .map(({ span }) => span);
}

// Where PageDown (direction 1) or PageUp (-1) goes from `time` among ordered
// spans: the index of the span to play, or -1 when there is none that way.
// Down goes to the next span that starts after `time`. Up goes back to the
// start of the span `time` is in, or of the last one before it, unless `time`
// is within RESTART_GRACE of that start: then to the one before that.
export function spanJump(spans, time, direction) {
  const now = seconds(time);
  if (direction > 0) return spans.findIndex((span) => span.start > now + LANDING);
  return spans.findLastIndex((span) => span.start < now - RESTART_GRACE);
}

// The ordered spans joined where they overlap or touch, so that playing them
// one after another shows each moment once.
export function mergeSpans(spans) {
  const runs = [];
  for (const { start, end } of spans) {
    const last = runs.at(-1);
    if (last && start <= last.end) last.end = Math.max(last.end, end);
    else runs.push({ start, end });
  }
  return runs;
}

// The index of the span `time` is in, preferring the latest to start; -1
// when it is in none.
export function spanAt(spans, time) {
  return spans.findLastIndex((span) => span.start - LANDING <= time && time <= span.end);
}
