import { afterEach, describe, expect, it, vi } from 'vitest';
import { flushPromises, mount } from '@vue/test-utils';
import SearchView from '../../src/views/SearchView.vue';
import VideoPlayer from '../../src/components/VideoPlayer.vue';
import { invoke } from '../../src/host.js';
import { deferred, SETTINGS } from './support.js';

vi.mock('../../src/host.js', () => ({
  invoke: vi.fn(),
  serverSettings: () => SETTINGS,
}));

const hit = (summary, file_uuid, file_name, start_time, similarity) => ({
  file_uuid,
  file_name,
  start_time,
  end_time: start_time + 2,
  summary,
  similarity,
});
// The server's order: by score, files mixed.
const HITS = [
  hit('Raincoat on the quay', 'u-harbour', 'harbour.mp4', 0, 0.667),
  hit('Dog on the wall', 'u-harbour', 'harbour.mp4', 4, 0.667),
  hit('Dancing on the lawn', 'u-garden', 'garden.mp4', 3.5, 0.333),
  hit('Boats and gulls', 'u-harbour', 'harbour.mp4', 2.5, 0.333),
  hit('Paying at a stall', 'u-gone', 'market.mp4', 3, 0.2),
];
const FILES = [
  {
    file_uuid: 'u-harbour',
    file_name: 'harbour.mp4',
    file_size: 1,
    modified_time: '2024-05-18T07:42:10Z',
  },
  {
    file_uuid: 'u-garden',
    file_name: 'garden.mp4',
    file_size: 1,
    modified_time: '2025-08-30T15:20:00Z',
  },
];

let wrapper;
let filesReply;
afterEach(() => {
  wrapper?.unmount();
  wrapper = null;
  invoke.mockReset();
});

async function search(results = HITS) {
  filesReply = deferred();
  invoke.mockImplementation((name) => (name === 'get_files' ? filesReply.promise : Promise.resolve(results)));
  wrapper ??= mount(SearchView, { attachTo: document.body });
  await wrapper.find('.search-bar input').setValue('harbour');
  await wrapper.find('.search-bar button').trigger('click');
  await flushPromises();
}

const summaries = () => wrapper.findAll('.result-card .summary').map((s) => s.text());
const controls = () => wrapper.find('.hit-controls');
const calls = (name) => invoke.mock.calls.filter(([called]) => called === name);

describe('search hits as evidence', () => {
  it("keeps the server's order, ungrouped and all shown, until asked otherwise", async () => {
    await search();
    expect(summaries()).toEqual(HITS.map((h) => h.summary));
    expect(controls().find('select').element.value).toBe('server');
    expect(controls().find('input[type="checkbox"]').element.checked).toBe(false);
    expect(controls().find('input[type="range"]').element.value).toBe('0');
    expect(wrapper.find('.hit-group').exists()).toBe(false);
    expect(wrapper.find('.hidden-note').text()).toBe('');
  });

  it.each([
    [
      'score',
      ['Raincoat on the quay', 'Dog on the wall', 'Dancing on the lawn', 'Boats and gulls', 'Paying at a stall'],
    ],
    [
      'file',
      ['Dancing on the lawn', 'Raincoat on the quay', 'Boats and gulls', 'Dog on the wall', 'Paying at a stall'],
    ],
    [
      'time',
      ['Raincoat on the quay', 'Boats and gulls', 'Dog on the wall', 'Dancing on the lawn', 'Paying at a stall'],
    ],
    ['server', HITS.map((h) => h.summary)],
  ])('sorts by %s', async (sort, order) => {
    await search();
    filesReply.resolve(FILES);
    await flushPromises();
    await controls().find('select').setValue(sort);
    expect(summaries()).toEqual(order);
  });

  it('groups the hits by file, each group named with its date and count', async () => {
    await search();
    filesReply.resolve(FILES);
    await flushPromises();
    await controls().find('input[type="checkbox"]').setValue(true);
    const groups = wrapper.findAll('.hit-group');
    expect(groups.map((g) => [g.find('.hit-group-head').text(), g.findAll('.summary').map((s) => s.text())])).toEqual([
      ['harbour.mp4 2024-05-18 3 hits', ['Raincoat on the quay', 'Dog on the wall', 'Boats and gulls']],
      ['garden.mp4 2025-08-30 1 hit', ['Dancing on the lawn']],
      ['market.mp4 1 hit', ['Paying at a stall']],
    ]);
    const [first] = groups;
    expect(first.attributes('role')).toBe('group');
    expect(document.getElementById(first.attributes('aria-labelledby')).tagName).toBe('H2');

    // Grouped and sorted: the order holds within the groups, and between them
    // by their first hit.
    await controls().find('select').setValue('file');
    expect(wrapper.findAll('.hit-group-name').map((n) => n.text())).toEqual([
      'garden.mp4',
      'harbour.mp4',
      'market.mp4',
    ]);
    expect(
      wrapper
        .findAll('.hit-group')[1]
        .findAll('.summary')
        .map((s) => s.text()),
    ).toEqual(['Raincoat on the quay', 'Boats and gulls', 'Dog on the wall']);
  });

  it('hides the hits under the threshold and says how many', async () => {
    await search();
    const range = controls().find('input[type="range"]');
    expect(
      controls()
        .find('label[for="' + range.attributes('id') + '"]')
        .text(),
    ).toBe('Minimum score');
    await range.setValue(35);
    expect(summaries()).toEqual(['Raincoat on the quay', 'Dog on the wall']);
    expect(wrapper.find('.hidden-note').text()).toBe('Hiding 3 weaker hits');
    expect(wrapper.find('.hidden-note').attributes('aria-live')).toBe('polite');
    expect(controls().find('output').text()).toBe('35%');
    expect(range.attributes('aria-valuetext')).toBe('35%');
    await range.setValue(100);
    expect(summaries()).toEqual([]);
    expect(wrapper.find('.hidden-note').text()).toBe('Hiding 5 weaker hits');
    await range.setValue(25);
    expect(wrapper.find('.hidden-note').text()).toBe('Hiding 1 weaker hit');
    await range.setValue(0);
    expect(summaries()).toHaveLength(5);
    expect(wrapper.find('.hidden-note').text()).toBe('');
  });

  it("shows each hit's file date once the files arrive, none for a file unknown, and asks for them once", async () => {
    await search();
    expect(calls('get_files')).toEqual([['get_files', { pageSize: 500 }]]);
    expect(wrapper.findAll('.hit-date')).toHaveLength(0);
    filesReply.resolve(FILES);
    await flushPromises();
    const dateOf = (summary) =>
      wrapper
        .findAll('.result-card')
        .find((c) => c.find('.summary').text() === summary)
        .find('.hit-date');
    expect(dateOf('Raincoat on the quay').text()).toBe('2024-05-18');
    expect(dateOf('Dancing on the lawn').text()).toBe('2025-08-30');
    expect(dateOf('Paying at a stall').exists()).toBe(false);
    await search(HITS.slice(0, 2));
    expect(calls('get_files')).toHaveLength(1);
  });

  it('asks for no files while nothing is found', async () => {
    await search([]);
    expect(calls('get_files')).toHaveLength(0);
    expect(wrapper.find('.hit-controls').exists()).toBe(false);
  });

  it('opens the player with the other shown hits of the same file marked', async () => {
    await search();
    await controls().find('input[type="range"]').setValue(50);
    const card = wrapper.findAll('.result-card').find((c) => c.find('.summary').text() === 'Dog on the wall');
    await card.trigger('click');
    expect(wrapper.findComponent(VideoPlayer).props()).toEqual({
      fileUuid: 'u-harbour',
      startTime: 4,
      endTime: 6,
      title: 'Dog on the wall',
      marks: [
        { start: 0, end: 2, label: 'Raincoat on the quay 0:00 - 0:02 67%' },
        { start: 4, end: 6, label: 'Dog on the wall 0:04 - 0:06 67%' },
      ],
      marksKind: 'hits',
    });
  });
});
