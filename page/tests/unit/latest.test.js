import { afterEach, describe, expect, it, vi } from 'vitest';
import { flushPromises, mount } from '@vue/test-utils';
import { createMemoryHistory } from 'vue-router';
import App from '../../src/App.vue';
import { createAppRouter } from '../../src/router.js';
import { deferred, standInHost } from './support.js';

// A view asks again while its earlier request is out: the new request goes
// out at once and only its reply shows, whichever comes back first; the older
// reply, an answer or a failure, is dropped.

const file = (name) => ({
  file_uuid: name,
  file_name: `${name}.mp4`,
  file_size: 1,
  modified_time: '',
  is_registered: false,
});
const hit = (summary) => ({ file_uuid: 'f', start_time: 1, end_time: 2, summary, similarity: 0.5, file_name: 'f.mp4' });
const faces = (n) => Array.from({ length: n }, (_, id) => ({ id, file_uuid: 'f', frame_number: id, confidence: 0.5 }));
const PEOPLE = [
  { identity_uuid: 'a', name: 'Alice' },
  { identity_uuid: 'b', name: 'Bob' },
];

let wrapper;
afterEach(() => {
  wrapper?.unmount();
  delete globalThis.__HOST_INTERNALS__;
});

const texts = (selector) => wrapper.findAll(selector).map((el) => el.text());

async function searchFor(text) {
  const input = wrapper.find('.search-bar input');
  await input.setValue(text);
  await input.trigger('keyup', { key: 'Enter' });
}

const CONNECTION = {
  server_url: 'http://127.0.0.1:3002',
  api_key: 'abcde_key',
  server_url_from_env: false,
  api_key_from_env: false,
  key_store: 'keyring',
  keyring_available: true,
  file_key: false,
};

// Saving the connection in Preferences builds the view anew, which asks again.
async function saveConnection() {
  window.dispatchEvent(new CustomEvent('kestrova:preferences'));
  await flushPromises();
  await wrapper
    .findAll('button')
    .find((b) => b.text() === 'Save')
    .trigger('click');
  await flushPromises();
}

const CASES = [
  {
    what: 'a search',
    path: '/search',
    command: 'search_llm_smart',
    first: () => searchFor('gulls'),
    again: () => searchFor('dog'),
    older: [hit('gulls')],
    newer: [hit('dog'), hit('dog again')],
    shown: () => [texts('.summary'), texts('.no-results')],
    newerShown: [['dog', 'dog again'], []],
    olderMark: 'gulls',
  },
  {
    what: 'a Library refresh',
    path: '/library',
    command: 'get_files',
    first: () => {},
    again: () => wrapper.find('button[title="Refresh"]').trigger('click'),
    older: [file('old')],
    newer: [file('new1'), file('new2')],
    shown: () => [texts('.mp-name'), wrapper.find('.mp-status').text()],
    newerShown: [['new1.mp4', 'new2.mp4'], '2 files'],
    olderMark: 'old.mp4',
  },
  {
    what: 'the people list, after the connection changed',
    path: '/people',
    command: 'get_people',
    first: () => {},
    again: saveConnection,
    older: [{ identity_uuid: 'o', name: 'Olga' }],
    newer: PEOPLE,
    shown: () => texts('.person-card .name'),
    newerShown: ['Alice', 'Bob'],
    olderMark: 'Olga',
  },
  {
    what: "a person's detail",
    path: '/people',
    command: 'get_faces',
    first: () => wrapper.findAll('.person-card')[0].trigger('click'),
    again: async () => {
      await wrapper.find('.detail-box .close-btn').trigger('click');
      await wrapper.findAll('.person-card')[1].trigger('click');
    },
    older: faces(7),
    newer: faces(2),
    shown: () => [wrapper.find('.detail-header h2').text(), texts('.section h3'), texts('.detail-note')],
    newerShown: ['Bob', ['Faces (2)', 'Traces (0)'], ['No traces']],
    olderMark: 'Faces (7)',
  },
];

const ORDERS = [
  ['the newer reply comes first', ['newer', 'older']],
  ['the older reply comes first', ['older', 'newer']],
  ['the older one fails last', ['newer', 'older fails']],
];

describe('latest call wins', () => {
  describe.each(CASES)('$what', ({ path, command, first, again, older, newer, shown, newerShown, olderMark }) => {
    it.each(ORDERS)('asked again while out: %s', async (_, order) => {
      const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
      const replies = [];
      const invoke = standInHost({
        get_connection: CONNECTION,
        save_connection: { ok: true, connection: CONNECTION },
        get_people: PEOPLE,
        get_traces: [],
        get_files: [],
        [command]: () => {
          replies.push(deferred());
          return replies.at(-1).promise;
        },
      });
      const router = createAppRouter(createMemoryHistory());
      router.push(path);
      await router.isReady();
      wrapper = mount(App, { attachTo: document.body, global: { plugins: [router] } });
      await flushPromises();

      await first();
      await again();
      await flushPromises();
      expect(invoke.mock.calls.filter(([name]) => name === command)).toHaveLength(2);
      const [olderReply, newerReply] = replies;

      for (const step of order) {
        if (step === 'newer') newerReply.resolve(newer);
        if (step === 'older') olderReply.resolve(older);
        if (step === 'older fails') olderReply.reject('Request failed: the server answered 500 Internal Server Error');
        await flushPromises();
        expect(JSON.stringify(shown())).not.toContain(olderMark);
      }
      expect(shown()).toEqual(newerShown);
      expect(errors).not.toHaveBeenCalled();
      // The person detail asks for traces only for the person on screen.
      if (command === 'get_faces') {
        expect(invoke.mock.calls.filter(([name]) => name === 'get_traces').map(([, args]) => args.uuid)).toEqual(['b']);
      }
    });
  });
});
