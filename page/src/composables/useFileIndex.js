import { computed } from 'vue';
import { PAGE_SIZE, WHOLE_LIBRARY } from '../lib/paging.js';
import { usePagedList } from './usePagedList.js';

// The library's files by id, for a view that shows other records by file
// (names of a person's files, dates of search hits). The list is asked for
// once, the first time the view needs it, as the Library asks: a first page,
// and the whole library when that comes back full. A failed request is asked
// again at the next need. Until it arrives the index is empty, and a record
// whose file is not in it is shown without.
export function useFileIndex() {
  const list = usePagedList('get_files', {
    pageSize: PAGE_SIZE,
    wholeSize: WHOLE_LIBRARY,
    argsFor: (_, pageSize) => ({ pageSize }),
  });
  const files = computed(() => new Map(list.data.value.map((file) => [file.file_uuid, file])));
  let asked = null;

  function need() {
    asked ??= list.load().then((outcome) => {
      const failure = outcome && (outcome.ok ? outcome.restError : outcome.error);
      if (failure) {
        console.error('Failed to load the files:', failure);
        asked = null;
      }
    });
    return asked;
  }

  return { files, need };
}
