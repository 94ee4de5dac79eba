import { afterEach, describe, expect, it, vi } from 'vitest';
import { flushPromises, mount } from '@vue/test-utils';
import PeopleView from '../../src/views/PeopleView.vue';
import VideoPlayer from '../../src/components/VideoPlayer.vue';
import { invoke } from '../../src/host.js';
import { deferred, SETTINGS } from './support.js';

vi.mock('../../src/host.js', () => ({ invoke: vi.fn(), serverSettings: () => SETTINGS }));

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

async function mountLoaded(table = {}, options = {}) {
  answer({ get_people: PEOPLE, get_faces: faces(37), get_traces: traces(25), ...table });
  wrapper = mount(PeopleView, options);
  await flushPromises();
}

const names = () => wrapper.findAll('.person-card .name').map((n) => n.text());
const headings = () => wrapper.findAll('.section h3').map((h) => h.text());
const notes = () => wrapper.findAll('.detail-note').map((n) => n.text());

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
    const field = wrapper.find('.search-input');
    expect(wrapper.find(`label[for="${field.attributes('id')}"]`).text()).toBe('Search people by name');
    expect(wrapper.findAll('.avatar').map((a) => a.text())).toEqual(['A', 'B', 'S', '?']);
    await wrapper.find('.search-input').setValue('AL');
    expect(names()).toEqual(['Alice', 'Sal']);
  });

  it('a failed load says why in place of the grid', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    answer({ get_people: () => Promise.reject('Request failed: the server answered 401 Unauthorized: bad key') });
    wrapper = mount(PeopleView);
    await flushPromises();
    expect(errors).toHaveBeenCalledTimes(1);
    expect(wrapper.find('.grid').exists()).toBe(false);
    const note = wrapper.find('.people-note');
    expect(note.text()).toBe('Failed to load people: Request failed: the server answered 401 Unauthorized: bad key');
    expect(note.attributes('aria-live')).toBe('polite');
  });

  it('a value that is not a list leaves an empty grid with nothing to say', async () => {
    answer({ get_people: () => Promise.resolve({ identities: [] }) });
    wrapper = mount(PeopleView);
    await flushPromises();
    expect(wrapper.find('.grid').exists()).toBe(true);
    expect(names()).toEqual([]);
    expect(wrapper.find('.people-note').exists()).toBe(false);
  });

  it('says "No people match" while the filter leaves nobody', async () => {
    await mountLoaded();
    await wrapper.find('.search-input').setValue('zz');
    expect(wrapper.find('.grid').exists()).toBe(false);
    expect(wrapper.find('.people-note').text()).toBe('No people match');
    await wrapper.find('.search-input').setValue('b');
    expect(names()).toEqual(['Bob']);
    expect(wrapper.find('.people-note').exists()).toBe(false);
  });

  it('opens a person at once, then loads faces before traces and draws the first 20', async () => {
    await mountLoaded();
    await wrapper.findAll('.person-card')[3].trigger('click');
    expect(wrapper.find('.detail-avatar').text()).toBe('?');
    await wrapper.findAll('.person-card')[0].trigger('click');
    expect(wrapper.find('.detail-header h2').text()).toBe('Alice');
    expect(wrapper.find('.uuid').text()).toBe('a');
    await flushPromises();
    const detailCalls = invoke.mock.calls.filter(([name]) => name === 'get_faces' || name === 'get_traces').slice(-2);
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
    // Then the files, for the names of the traces' files.
    expect(invoke.mock.calls.map(([name]) => name)).toEqual(['get_people', 'get_faces', 'get_traces', 'get_files']);
  });

  it.each([
    ['get_faces', ['get_people', 'get_faces']],
    ['get_traces', ['get_people', 'get_faces', 'get_traces']],
  ])('a failed %s says why inside the overlay and sets neither list', async (failing, calls) => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    await mountLoaded({ [failing]: () => Promise.reject('Parse failed: bad json') });
    await wrapper.findAll('.person-card')[0].trigger('click');
    await flushPromises();
    expect(invoke.mock.calls.map(([name]) => name)).toEqual(calls);
    expect(errors).toHaveBeenCalledWith('Failed to load details:', 'Parse failed: bad json');
    expect(wrapper.find('.detail-modal').exists()).toBe(true);
    expect(wrapper.find('.detail-note').text()).toBe('Failed to load details: Parse failed: bad json');
    expect(headings()).toEqual([]);
    expect(wrapper.findAll('.face-thumb, .trace-item')).toHaveLength(0);
  });

  it("shows Loading… in both sections until this person's lists arrive, never the previous ones", async () => {
    await mountLoaded();
    await wrapper.findAll('.person-card')[0].trigger('click');
    await flushPromises();
    await wrapper.find('.detail-box .close-btn').trigger('click');

    const facesReply = deferred();
    const tracesReply = deferred();
    answer({ get_faces: () => facesReply.promise, get_traces: () => tracesReply.promise });
    await wrapper.findAll('.person-card')[1].trigger('click');
    const loading = () => [headings(), notes()];
    expect(loading()).toEqual([
      ['Faces', 'Traces'],
      ['Loading…', 'Loading…'],
    ]);
    expect(wrapper.findAll('.face-thumb, .trace-item')).toHaveLength(0);
    facesReply.resolve(faces(3));
    await flushPromises();
    expect(loading()).toEqual([
      ['Faces', 'Traces'],
      ['Loading…', 'Loading…'],
    ]);
    tracesReply.resolve([]);
    await flushPromises();
    expect(loading()).toEqual([['Faces (3)', 'Traces (0)'], ['No traces']]);
    expect(wrapper.findAll('.face-thumb')).toHaveLength(3);
  });

  it('says "No faces" and "No traces" for a person with neither', async () => {
    await mountLoaded({ get_faces: [], get_traces: [] });
    await wrapper.findAll('.person-card')[2].trigger('click');
    await flushPromises();
    expect(headings()).toEqual(['Faces (0)', 'Traces (0)']);
    expect(notes()).toEqual(['No faces', 'No traces']);
  });

  it('a failure for a person no longer shown stays out of the overlay', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const slow = deferred();
    await mountLoaded({ get_faces: ({ uuid }) => (uuid === 'a' ? slow.promise : Promise.resolve(faces(2))) });
    await wrapper.findAll('.person-card')[0].trigger('click');
    await wrapper.find('.detail-box .close-btn').trigger('click');
    await wrapper.findAll('.person-card')[1].trigger('click');
    await flushPromises();
    slow.reject('Request failed: late');
    await flushPromises();
    expect(headings()).toEqual(['Faces (2)', 'Traces (25)']);
    expect(notes()).toEqual([]);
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
    expect(headings()).toEqual(['Faces', 'Traces']);
    expect(notes()).toEqual(['Loading…', 'Loading…']);
  });

  it('plays a trace above the overlay; closing the player keeps the overlay', async () => {
    await mountLoaded();
    await wrapper.findAll('.person-card')[0].trigger('click');
    await flushPromises();
    await wrapper.findAll('.trace-item')[1].trigger('click');
    const player = wrapper.findComponent(VideoPlayer);
    expect(player.props()).toMatchObject({ fileUuid: 'f1', startTime: 65, endTime: 130, title: 'Alice - 1:05-2:10' });
    player.vm.$emit('close');
    await flushPromises();
    expect(wrapper.findComponent(VideoPlayer).exists()).toBe(false);
    expect(wrapper.find('.detail-header h2').text()).toBe('Alice');
  });

  it('works from the keyboard; each overlay takes focus and gives it back to its opener', async () => {
    await mountLoaded({}, { attachTo: document.body });
    const cards = wrapper.findAll('.person-card');
    // Named by the name they show; the initial is decoration.
    expect(cards.map((c) => c.attributes('aria-label'))).toEqual([undefined, undefined, undefined, 'Unnamed person']);
    expect(cards[0].find('.avatar').attributes('aria-hidden')).toBe('true');
    expect(cards[0].attributes()).toMatchObject({ tabindex: '0', role: 'button' });
    cards[1].element.focus();
    await cards[1].trigger('keydown', { key: 'Enter' });
    await flushPromises();

    const detail = wrapper.find('.detail-modal');
    expect(detail.attributes()).toMatchObject({ role: 'dialog', 'aria-modal': 'true' });
    expect(document.getElementById(detail.attributes('aria-labelledby')).textContent).toBe('Bob');
    expect(document.activeElement).toBe(wrapper.find('.detail-box .close-btn').element);
    // The faces are a list that the keyboard can scroll, each face saying what it is.
    expect(wrapper.find('.face-strip').attributes()).toMatchObject({
      role: 'list',
      'aria-label': 'Faces',
      tabindex: '0',
    });
    // Its frame, or the placeholder that stands for a frame that failed.
    const faceName = (face) => {
      const image = face.find('img, [role="img"]');
      return image.attributes('alt') ?? image.attributes('aria-label');
    };
    expect(wrapper.findAll('.face-thumb').map(faceName)).toEqual(Array(20).fill('Face, 93% confidence'));

    const row = wrapper.findAll('.trace-item')[2];
    expect(row.attributes('aria-label')).toBe('Play Bob 1:05 - 2:10 50%');
    row.element.focus();
    await row.trigger('keydown', { key: ' ' });
    expect(document.activeElement).toBe(wrapper.find('.video-player-modal .close-btn').element);
    expect(wrapper.findComponent(VideoPlayer).props('fileUuid')).toBe('f2');

    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    await flushPromises();
    expect(wrapper.findComponent(VideoPlayer).exists()).toBe(false);
    expect(document.activeElement).toBe(row.element);

    await wrapper.find('.detail-box .close-btn').trigger('click');
    expect(wrapper.find('.detail-modal').exists()).toBe(false);
    expect(document.activeElement).toBe(cards[1].element);
  });

  it("an unnamed person's overlay is still named", async () => {
    await mountLoaded();
    await wrapper.findAll('.person-card')[3].trigger('click');
    expect(wrapper.find('.detail-modal').attributes('aria-label')).toBe('Unnamed person');
    expect(wrapper.find('.detail-modal').attributes('aria-labelledby')).toBeUndefined();
  });
});

describe('PeopleView with more people than a page', () => {
  const crowd = (from, count) =>
    Array.from({ length: count }, (_, i) => ({ identity_uuid: `p${from + i}`, name: `Person ${from + i}` }));
  const more = () => wrapper.find('.more-btn');

  it('draws the rows in view, each card telling its place, and asks for the next page on demand', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const pages = [
      () => Promise.resolve(crowd(0, 1000)),
      () => Promise.reject('Request failed: timed out'),
      () => Promise.resolve(crowd(995, 300)),
    ];
    answer({ get_people: () => pages.shift()() });
    wrapper = mount(PeopleView);
    await flushPromises();
    const cells = wrapper.findAll('.grid [role="listitem"]');
    expect(cells.length).toBeGreaterThan(0);
    expect(cells.length).toBeLessThan(200);
    expect(cells.map((c) => [c.attributes('aria-posinset'), c.attributes('aria-setsize')])).toEqual(
      cells.map((_, i) => [String(i + 1), '1000']),
    );
    expect(wrapper.find('.grid').attributes()).toMatchObject({ role: 'list', 'aria-label': 'People' });
    expect(wrapper.find('.people-more').text()).toContain('Showing the first 1000 people');

    // A failed page keeps the people shown; the button asks again.
    await more().trigger('click');
    await flushPromises();
    expect(errors).toHaveBeenCalledTimes(1);
    expect(wrapper.find('.people-more').text()).toContain('Failed: Request failed: timed out');
    expect(wrapper.findAll('.person-card').length).toBe(cells.length);

    await more().trigger('click');
    await flushPromises();
    expect(invoke.mock.calls.filter(([name]) => name === 'get_people').map(([, args]) => args)).toEqual([
      { page: 1, perPage: 1000 },
      { page: 2, perPage: 1000 },
      { page: 2, perPage: 1000 },
    ]);
    // Someone the second page brings again is there once; a short page is the last.
    expect(wrapper.find('.grid [role="listitem"]').attributes('aria-setsize')).toBe('1295');
    expect(more().exists()).toBe(false);
  });

  it('a name looks through every page, one after another, even past a failure', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const pages = [
      () => Promise.resolve(crowd(0, 1000)),
      () => Promise.resolve(crowd(1000, 1000)),
      () => Promise.reject('Request failed: timed out'),
      () => Promise.resolve([{ identity_uuid: 'z', name: 'Zoë Late' }]),
    ];
    answer({ get_people: () => pages.shift()() });
    wrapper = mount(PeopleView);
    await flushPromises();
    expect(invoke.mock.calls).toHaveLength(1);

    await wrapper.find('.search-input').setValue('zoë');
    await flushPromises();
    // The third page failed: nobody matches among those loaded, and the
    // button is there to ask again.
    expect(wrapper.find('.people-note').text()).toBe('No people match among the first 2000');
    expect(wrapper.find('.people-more').text()).toContain('Failed: Request failed: timed out');
    expect(errors).toHaveBeenCalledTimes(1);
    await more().trigger('click');
    await flushPromises();
    expect(wrapper.findAll('.person-card .name').map((n) => n.text())).toEqual(['Zoë Late']);
    expect(more().exists()).toBe(false);
    expect(invoke.mock.calls.map(([, args]) => args.page)).toEqual([1, 2, 3, 3]);
  });
});

describe('PeopleView with more faces and traces than a page', () => {
  it('asks for all of a list whose first page comes back full, and keeps the page when that fails', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    answer({
      get_people: PEOPLE,
      get_faces: ({ perPage }) => Promise.resolve(faces(perPage === 100 ? 100 : 140)),
      get_traces: ({ perPage }) => (perPage === 100 ? Promise.resolve(traces(100)) : Promise.reject('Parse failed: x')),
    });
    wrapper = mount(PeopleView);
    await flushPromises();
    await wrapper.findAll('.person-card')[0].trigger('click');
    await flushPromises();
    const detailCalls = invoke.mock.calls.filter(([name]) => name === 'get_faces' || name === 'get_traces');
    expect(detailCalls).toEqual([
      ['get_faces', { uuid: 'a', perPage: 100 }],
      ['get_faces', { uuid: 'a', perPage: 100000 }],
      ['get_traces', { uuid: 'a', perPage: 100 }],
      ['get_traces', { uuid: 'a', perPage: 100000 }],
    ]);
    expect(headings()).toEqual(['Faces (140)', 'Traces (100)']);
    expect(notes()).not.toContainEqual(expect.stringContaining('Failed'));
    expect(errors).toHaveBeenCalled();
  });
});
