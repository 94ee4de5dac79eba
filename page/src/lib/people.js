import { firstChars, formatTime } from './format.js';

export function filterPeople(people, query) {
  if (!query) return people;
  const needle = query.toLowerCase();
  return people.filter((person) => person.name.toLowerCase().includes(needle));
}

export function initialOf(name) {
  if (typeof name !== 'string' || name === '') return '?';
  return firstChars(name, 1).toUpperCase();
}

export function traceTitle(personName, trace) {
  return `${personName} - ${formatTime(trace.first_sec)}-${formatTime(trace.last_sec)}`;
}
