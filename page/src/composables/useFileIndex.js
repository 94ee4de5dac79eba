import { shallowRef } from 'vue';
import { invoke, streamInvoke } from '../host.js';
import { asList } from '../lib/lists.js';
import { cameBackFull, PAGE_SIZE, WHOLE_LIBRARY } from '../lib/paging.js';

// The library's files by id, for a view that shows other records by file
// (names of a person's files, dates of search hits). The list is asked for
// once, the first time the view needs it, as the Library asks: a first page,
// and the whole library when that comes back full. A failed request is asked
// again at the next need. Until it arrives the index is empty, and a record
// whose file is not in it is shown without.
export function useFileIndex() {
  const files = shallowRef(new Map());
  let asked = null;

  const index = (list) => {
    files.value = new Map(list.map((file) => [file.file_uuid, file]));
  };

  // The whole library streams in: each piece joins one map as it comes, and
  // the map takes the first page's place once the list is whole.
  async function fetchAll() {
    const first = asList(await invoke('get_files', { pageSize: PAGE_SIZE }));
    index(first);
    if (!cameBackFull(first.length, PAGE_SIZE)) return;
    const all = new Map();
    await streamInvoke(
      'get_files',
      { pageSize: WHOLE_LIBRARY },
      {
        onPiece: (piece) => {
          for (const file of asList(piece)) all.set(file.file_uuid, file);
        },
      },
    );
    files.value = all;
  }

  function need() {
    if (!asked) {
      asked = fetchAll().catch((error) => {
        console.error('Failed to load the files:', error);
        asked = null;
      });
    }
    return asked;
  }

  return { files, need };
}
