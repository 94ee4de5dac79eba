// A person's appearances, one strip per file: the traces drawn to scale along
// the file's time line, and the share of it the person is seen in.
import { t } from '../i18n/index.js';
import { formatPercent, formatTimeSpan } from './format.js';
import { cleanSpan, mergeSpans, orderSpans } from './spans.js';

// What a trace is called on its buttons, after "Play ": whose it is, when,
// and how sure the server is.
export function appearanceLabel(personName, trace) {
  const name = personName || t('person.unnamed');
  return `${name} ${formatTimeSpan(trace.first_sec, trace.last_sec)} ${formatPercent(trace.avg_confidence)}`;
}

// The traces grouped by file, files in the order their first trace comes,
// each file's spans ordered along its time line. A span keeps its trace.
export function groupByFile(traces) {
  const groups = new Map();
  for (const trace of traces) {
    const fileUuid = trace.file_uuid ?? '';
    let group = groups.get(fileUuid);
    if (!group) groups.set(fileUuid, (group = { fileUuid, spans: [] }));
    group.spans.push({ ...cleanSpan(trace.first_sec, trace.last_sec), trace });
  }
  return [...groups.values()].map((group) => ({ ...group, spans: orderSpans(group.spans) }));
}

// The marks the player shows for one file's traces of a person.
export function appearanceMarks(traces, fileUuid, personName) {
  return orderSpans(
    traces
      .filter((trace) => trace.file_uuid === fileUuid)
      .map((trace) => ({ ...cleanSpan(trace.first_sec, trace.last_sec), label: appearanceLabel(personName, trace) })),
  );
}

// The length the strip stands for: the file's duration once it is known, else
// the end of its last span; never shorter than a span reaches.
export function stripExtent(spans, duration) {
  const lastEnd = spans.reduce((end, span) => Math.max(end, span.end), 0);
  const known = typeof duration === 'number' && Number.isFinite(duration) && duration > 0 ? duration : 0;
  return Math.max(known, lastEnd);
}

// Where each ordered span goes on a strip of `extent` seconds: `left` and
// `width` as fractions of the strip, `lane` the row it takes so that
// overlapping spans are all seen, and `point` for a span of no length, which
// is drawn as a tick at `left`. Spans that only touch share a row; a point
// shares one only with spans it does not touch. An extent of nothing puts
// every span at the start.
export function layoutSpans(spans, extent) {
  const scale = extent > 0 ? 1 / extent : 0;
  const lanes = [];
  return spans.map((span) => {
    const point = span.end === span.start;
    let lane = lanes.findIndex((last) => last.end < span.start || (last.end === span.start && !last.point && !point));
    if (lane === -1) lane = lanes.length;
    lanes[lane] = { end: span.end, point };
    return { span, left: span.start * scale, width: (span.end - span.start) * scale, lane, point };
  });
}

// How much of the strip the spans cover, counting overlaps once: a fraction
// of `extent`, or null when there is no extent to measure against.
export function shareOf(spans, extent) {
  if (!(extent > 0)) return null;
  const covered = mergeSpans(spans).reduce((sum, run) => sum + (run.end - run.start), 0);
  return Math.min(1, covered / extent);
}
