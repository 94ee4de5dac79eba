// How much one command asks for. The first call asks for a page; an answer
// that comes back full may have more behind it, and then the whole list is
// asked for at once, with no further click. The server decides what it sends.

// The files of a first page, for the Library and the file index.
export const PAGE_SIZE = 500;
// What "the whole library" is asked as: a bound on what one answer may
// hold. It streams in, so the host never holds it whole.
export const WHOLE_LIBRARY = 1000000;
// A person's faces and traces, a page at a time, and then all of them.
export const DETAIL_PAGE_SIZE = 100;
export const ALL_DETAILS = 100000;

// Whether an answer of `count` records to a call that asked for `asked` may
// have more behind it.
export function cameBackFull(count, asked) {
  return count >= asked;
}
