import { MIB } from './units.js';

// M:SS with unpadded, uncapped minutes; anything unusable reads as 0:00.
export function formatTime(seconds) {
  if (typeof seconds !== 'number' || !Number.isFinite(seconds) || seconds === 0) return '0:00';
  const minutes = Math.floor(seconds / 60);
  const rest = Math.floor(seconds - minutes * 60);
  return `${minutes}:${String(rest).padStart(2, '0')}`;
}

export function formatTimeSpan(start, end, joiner = ' - ') {
  return `${formatTime(start)}${joiner}${formatTime(end)}`;
}

// A fraction as a whole percentage: 0.876 gives "88%".
export function formatPercent(fraction) {
  const value = typeof fraction === 'number' && Number.isFinite(fraction) ? fraction : 0;
  return `${Math.round(value * 100)}%`;
}

// Megabytes with one decimal, halves rounded upward.
export function formatSize(bytes) {
  const value = typeof bytes === 'number' && Number.isFinite(bytes) ? bytes : 0;
  return `${(Math.round((value * 10) / MIB) / 10).toFixed(1)} MB`;
}

// Milliseconds since the epoch; an empty text is the epoch itself, and a text
// that does not read as a date is null.
export function parseModifiedTime(text) {
  if (typeof text !== 'string' || text === '') return 0;
  const ms = Date.parse(text);
  return Number.isNaN(ms) ? null : ms;
}

export const UNREADABLE_DATE = '—';

// The UTC calendar date, YYYY-MM-DD.
export function formatDate(text) {
  const ms = parseModifiedTime(text);
  if (ms === null) return UNREADABLE_DATE;
  return new Date(ms).toISOString().slice(0, 10);
}

// Cuts by characters, never through the middle of a surrogate pair.
export function firstChars(text, count) {
  if (typeof text !== 'string') return '';
  if (text.length <= count) return text;
  return Array.from(text).slice(0, count).join('');
}
