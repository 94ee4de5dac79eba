import { shallowRef } from 'vue';
import { invoke } from '../host.js';
import { asList } from '../lib/people.js';

// The library's files by id, for a view that shows other records by file
// (names of a person's files, dates of search hits). The list is asked for
// once, the first time the view needs it; a failed request is asked again at
// the next need. Until it arrives the index is empty, and a record whose
// file is not in it is shown without.
export function useFileIndex() {
  const files = shallowRef(new Map());
  let asked = null;

  function need() {
    if (!asked) {
      asked = Promise.resolve(invoke('get_files', { pageSize: 500 })).then(
        (list) => {
          files.value = new Map(asList(list).map((file) => [file.file_uuid, file]));
        },
        (error) => {
          console.error('Failed to load the files:', error);
          asked = null;
        },
      );
    }
    return asked;
  }

  return { files, need };
}
