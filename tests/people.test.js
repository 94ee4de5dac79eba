import { afterEach, describe, expect, it, vi } from 'vitest';
import { flushPromises, mount } from '@vue/test-utils';
import PeopleView from '../src/views/PeopleView.vue';
import VideoPlayer from '../src/components/VideoPlayer.vue';
import { invoke } from '../src/host.js';
import { deferred, SETTINGS } from './support.js';

vi.mock('../src/host.js', () => ({ invoke: vi.fn(), serverSettings: () => SETTINGS }));

const PEOPLE = [
  { identity_uuid: 'a', name: 'Alice' },
  { identity_uuid: 'b', name: 'Bob' },
  { identity_uuid: 's', name: 'Sal' },
  { identity_uuid: 'e', name: '' },
];
const faces = (n) =>
  Array.from({ length: n }, (_, i) => ({ id: i, file_uuid: 'f', frame_number: i, confidence: 0.926 }));
const traces = (n) =>
  Array.from({ length: n }, (_, i) => ({
    trace_id: i,
    file_uuid: `f${i}`,
    first_sec: 65,
    last_sec: 130,
    avg_confidence: 0.5,
    frame_count: 3,
  }));

let wrapper;
afterEach(() => {
  wrapper?.unmount();
  invoke.mockReset();
});

// Answers by command name; a value that is a function is called with the args.
function answer(table) {
  invoke.mockImplementation((name, args) => {
    const value = table[name];
    return typeof value === 'function' ? value(args) : Promise.resolve(value);
  });
}

async function mountLoaded(table = {}) {
  answer({ get_people: PEOPLE, get_faces: faces(37), get_traces: traces(25), ...table });
  wrapper = mount(PeopleView);
  await flushPromises();
}

const names = () => wrapper.findAll('.person-card .name').map((n) => n.text());
const headings = () => wrapper.findAll('.section h3').map((h) => h.text());

describe('PeopleView', () => {
  it('shows Loading... until the people arrive, then filters by name', async () => {
    const pending = deferred();
    answer({ get_people: () => pending.promise });
    wrapper = mount(PeopleView);
    expect(invoke).toHaveBeenCalledWith('get_people', { page: 1, perPage: 1000 });
    expect(wrapper.find('.loading').text()).toBe('Loading...');
    pending.resolve(PEOPLE);
    await flushPromises();
    expect(wrapper.find('.loading').exists()).toBe(false);
    expect(wrapper.findAll('.avatar').map((a) => a.text())).toEqual(['A', 'B', 'S', '?']);
    await wrapper.find('.search-input').setValue('AL');
    expect(names()).toEqual(['Alice', 'Sal']);
  });

  it.each([
    ['a failure', () => Promise.reject('Request failed: timeout'), 1],
    ['a value that is not a list', () => Promise.resolve({ identities: [] }), 0],
  ])('%s leaves an empty grid', async (_, reply, errorCount) => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    answer({ get_people: reply });
    wrapper = mount(PeopleView);
    await flushPromises();
    expect(wrapper.find('.grid').exists()).toBe(true);
    expect(names()).toEqual([]);
    expect(errors).toHaveBeenCalledTimes(errorCount);
  });

  it('opens a person at once, then loads faces before traces and draws the first 20', async () => {
    await mountLoaded();
    await wrapper.findAll('.person-card')[3].trigger('click');
    expect(wrapper.find('.detail-avatar').text()).toBe('?');
    await wrapper.findAll('.person-card')[0].trigger('click');
    expect(wrapper.find('.detail-header h2').text()).toBe('Alice');
    expect(wrapper.find('.uuid').text()).toBe('a');
    await flushPromises();
    const detailCalls = invoke.mock.calls.filter(([name]) => name !== 'get_people').slice(-2);
    expect(detailCalls).toEqual([
      ['get_faces', { uuid: 'a', perPage: 100 }],
      ['get_traces', { uuid: 'a', perPage: 100 }],
    ]);
    expect(headings()).toEqual(['Faces (37)', 'Traces (25)']);
    expect(wrapper.findAll('.face-thumb')).toHaveLength(20);
    expect(wrapper.find('.face-placeholder').text()).toBe('93%');
    expect(wrapper.findAll('.trace-item')).toHaveLength(20);
    expect(wrapper.find('.trace-time').text()).toBe('1:05 - 2:10');
    expect(wrapper.find('.trace-conf').text()).toBe('50%');
  });

  it('sends get_traces only after get_faces has answered', async () => {
    const facesReply = deferred();
    await mountLoaded({ get_faces: () => facesReply.promise });
    await wrapper.findAll('.person-card')[0].trigger('click');
    await flushPromises();
    expect(invoke.mock.calls.map(([name]) => name)).toEqual(['get_people', 'get_faces']);
    facesReply.resolve(faces(1));
    await flushPromises();
    expect(invoke.mock.calls.map(([name]) => name)).toEqual(['get_people', 'get_faces', 'get_traces']);
  });

  it.each([
    ['get_faces', ['get_people', 'get_faces']],
    ['get_traces', ['get_people', 'get_faces', 'get_traces']],
  ])('a failed %s sets neither list and keeps the overlay open', async (failing, calls) => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    await mountLoaded({ [failing]: () => Promise.reject('Parse failed: bad json') });
    await wrapper.findAll('.person-card')[0].trigger('click');
    await flushPromises();
    expect(invoke.mock.calls.map(([name]) => name)).toEqual(calls);
    expect(errors).toHaveBeenCalledWith('Failed to load details:', 'Parse failed: bad json');
    expect(headings()).toEqual(['Faces (0)', 'Traces (0)']);
    expect(wrapper.find('.detail-modal').exists()).toBe(true);
  });

  it('drops a late reply for a person who is no longer shown', async () => {
    const slow = deferred();
    await mountLoaded({
      get_faces: ({ uuid }) => (uuid === 'a' ? slow.promise : Promise.resolve(faces(2))),
      get_traces: ({ uuid }) => Promise.resolve(traces(uuid === 'a' ? 9 : 3)),
    });
    await wrapper.findAll('.person-card')[0].trigger('click');
    await wrapper.find('.detail-modal').trigger('click'); // backdrop closes
    expect(wrapper.find('.detail-modal').exists()).toBe(false);
    await wrapper.findAll('.person-card')[1].trigger('click');
    await flushPromises();
    expect(headings()).toEqual(['Faces (2)', 'Traces (3)']);

    slow.resolve(faces(7));
    await flushPromises();
    expect(wrapper.find('.detail-header h2').text()).toBe('Bob');
    expect(headings()).toEqual(['Faces (2)', 'Traces (3)']);
  });

  it('drops a reply that lands after the overlay was closed', async () => {
    const slow = deferred();
    await mountLoaded({ get_traces: () => slow.promise });
    await wrapper.findAll('.person-card')[0].trigger('click');
    await flushPromises();
    await wrapper.find('.detail-box .close-btn').trigger('click');
    slow.resolve(traces(4));
    await flushPromises();
    invoke.mockImplementation((name) => (name === 'get_faces' ? deferred().promise : Promise.resolve([])));
    await wrapper.findAll('.person-card')[0].trigger('click');
    expect(headings()).toEqual(['Faces (0)', 'Traces (0)']);
  });

  it('plays a trace above the overlay; closing the player keeps the overlay', async () => {
    await mountLoaded();
    await wrapper.findAll('.person-card')[0].trigger('click');
    await flushPromises();
    await wrapper.findAll('.trace-item')[1].trigger('click');
    const player = wrapper.findComponent(VideoPlayer);
    expect(player.props()).toEqual({ fileUuid: 'f1', startTime: 65, endTime: 130, title: 'Alice - 1:05-2:10' });
    player.vm.$emit('close');
    await flushPromises();
    expect(wrapper.findComponent(VideoPlayer).exists()).toBe(false);
    expect(wrapper.find('.detail-header h2').text()).toBe('Alice');
  });
});
