import { afterEach, describe, expect, it, vi } from 'vitest';
import { flushPromises, mount } from '@vue/test-utils';
import PeopleView from '../../src/views/PeopleView.vue';
import VideoPlayer from '../../src/components/VideoPlayer.vue';
import { invoke } from '../../src/host.js';
import { framesPass, SETTINGS } from './support.js';

vi.mock('../../src/host.js', () => ({
  invoke: vi.fn(),
  serverSettings: () => SETTINGS,
}));

const PEOPLE = [
  { identity_uuid: 'a', name: 'Ann' },
  { identity_uuid: 'b', name: 'Bo' },
];
const FILES = [
  {
    file_uuid: 'file-harbour',
    file_name: 'harbour.mp4',
    file_size: 1,
    modified_time: '',
    is_registered: true,
  },
  {
    file_uuid: 'file-garden',
    file_name: 'garden.mp4',
    file_size: 1,
    modified_time: '',
    is_registered: true,
  },
];
const trace = (trace_id, file_uuid, first_sec, last_sec, avg_confidence = 0.8) => ({
  trace_id,
  file_uuid,
  first_sec,
  last_sec,
  avg_confidence,
  frame_count: 10,
});
// Ann is seen twice in the harbour, once in the garden, and once in a file
// the library does not list.
const TRACES = {
  a: [
    trace(1, 'file-harbour', 6, 8, 0.5),
    trace(2, 'file-garden', 0, 2),
    trace(3, 'file-harbour', 1, 3.5),
    trace(4, 'c0ffee00-1111', 4, 5),
  ],
  b: [],
};
const FACES = [
  { id: 1, file_uuid: 'file-harbour', frame_number: 24, confidence: 0.9 },
  { id: 2, file_uuid: 'file-garden', frame_number: 150, confidence: 0.6 },
  { id: 3, file_uuid: 'file-harbour', frame_number: 96, confidence: 0.75 },
];

let wrapper;
afterEach(() => {
  wrapper?.unmount();
  wrapper = null;
  invoke.mockReset();
});

async function openPerson(index) {
  await wrapper.findAll('.person-card')[index].trigger('click');
  await flushPromises();
}

async function mountPeople() {
  invoke.mockImplementation((name, args) => {
    const answers = {
      get_people: PEOPLE,
      get_files: FILES,
      get_faces: args?.uuid === 'a' ? FACES : [],
      get_traces: TRACES[args?.uuid],
    };
    return Promise.resolve(answers[name]);
  });
  wrapper = mount(PeopleView, { attachTo: document.body });
  await flushPromises();
}

const calls = (name) => invoke.mock.calls.filter(([called]) => called === name);

describe("a person's appearances", () => {
  it('draws one strip per file, named from the library once it is asked for', async () => {
    await mountPeople();
    await openPerson(1);
    expect(calls('get_files')).toHaveLength(0); // nobody's traces to name yet
    await wrapper.find('.detail-box .close-btn').trigger('click');
    await openPerson(0);
    expect(calls('get_files')).toEqual([['get_files', { pageSize: 500 }]]);
    expect(wrapper.findAll('.strip-file').map((f) => f.text())).toEqual(['harbour.mp4', 'garden.mp4', 'File c0ffee00']);
    expect(wrapper.findAll('.strip').map((s) => s.findAll('.strip-span').length)).toEqual([2, 1, 1]);
    // The list of traces stays, with its names.
    expect(wrapper.findAll('.trace-item').map((t) => t.attributes('aria-label'))).toEqual([
      'Play Ann 0:06 - 0:08 50%',
      'Play Ann 0:00 - 0:02 80%',
      'Play Ann 0:01 - 0:03 80%',
      'Play Ann 0:04 - 0:05 80%',
    ]);

    await wrapper.find('.detail-box .close-btn').trigger('click');
    await openPerson(0);
    expect(calls('get_files')).toHaveLength(1);
  });

  it.each([
    ['a span of its strip', () => wrapper.findAll('.strip')[0].findAll('.strip-span')[1]],
    ['its row in the list', () => wrapper.findAll('.trace-item')[0]],
  ])('plays a trace from %s, marking every span of the person in that file', async (_, target) => {
    await mountPeople();
    await openPerson(0);
    await target().trigger('click');
    expect(wrapper.findComponent(VideoPlayer).props()).toEqual({
      fileUuid: 'file-harbour',
      startTime: 6,
      endTime: 8,
      title: 'Ann - 0:06-0:08',
      marks: [
        { start: 1, end: 3.5, label: 'Ann 0:01 - 0:03 80%' },
        { start: 6, end: 8, label: 'Ann 0:06 - 0:08 50%' },
      ],
      marksKind: 'appearances',
    });
  });
});

describe("a person's faces", () => {
  it('show their own frames, the least sure first on request', async () => {
    await mountPeople();
    await openPerson(0);
    await framesPass();
    const frames = () => wrapper.findAll('.face-thumb img').map((img) => img.attributes('src'));
    const confidences = () => wrapper.findAll('.face-conf').map((c) => c.text());
    expect(frames()).toEqual(
      [24, 150, 96].map(
        (frame, i) =>
          `http://127.0.0.1:3002/api/v1/file/${FACES[i].file_uuid}/thumbnail?api_key=abcde_key&frame=${frame}`,
      ),
    );
    expect(confidences()).toEqual(['90%', '60%', '75%']);

    const order = wrapper.find('.order-btn');
    expect(order.text()).toBe('Lowest confidence first');
    expect(order.attributes('aria-pressed')).toBe('false');
    await order.trigger('click');
    expect(order.attributes('aria-pressed')).toBe('true');
    expect(confidences()).toEqual(['60%', '75%', '90%']);
    await order.trigger('click');
    expect(confidences()).toEqual(['90%', '60%', '75%']);
  });
});
