import { shallowRef, watch } from 'vue';
import { streamInvoke } from '../host.js';
import { asList } from '../lib/lists.js';
import { PAGE_SIZE, WHOLE_LIBRARY } from '../lib/paging.js';
import { usePagedList } from './usePagedList.js';

// The library's files by id, for a view that shows other records by file
// (names of a person's files, dates of search hits). The list is asked for
// once, the first time the view needs it, as the Library asks: a first page,
// and the whole library when that comes back full, streamed in pieces that
// join one map, which takes the first page's place once the list is whole.
// A failed request is asked again at the next need. Until it arrives the
// index is empty, and a record whose file is not in it is shown without.
export function useFileIndex() {
  const list = usePagedList('get_files', {
    pageSize: PAGE_SIZE,
    wholeSize: WHOLE_LIBRARY,
    argsFor: (_, pageSize) => ({ pageSize }),
  });
  const files = shallowRef(new Map());
  watch(list.data, (first) => {
    files.value = new Map(first.map((file) => [file.file_uuid, file]));
  });
  let asked = null;

  async function fetchAll() {
    const first = await list.first();
    if (!first) return;
    if (!first.ok) throw first.error;
    if (!list.hasMore(first.value)) return;
    const all = new Map();
    const onPiece = (piece) => {
      for (const file of asList(piece)) all.set(file.file_uuid, file);
    };
    await streamInvoke('get_files', { pageSize: WHOLE_LIBRARY }, { onPiece });
    files.value = all;
  }

  function need() {
    asked ??= fetchAll().catch((error) => {
      console.error('Failed to load the files:', error);
      asked = null;
    });
    return asked;
  }

  return { files, need };
}
