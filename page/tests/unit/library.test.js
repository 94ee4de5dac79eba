import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushPromises, mount } from '@vue/test-utils';
import LibraryView from '../../src/views/LibraryView.vue';
import VideoPlayer from '../../src/components/VideoPlayer.vue';
import { invoke } from '../../src/host.js';
import { deferred, framesPass, SETTINGS } from './support.js';
import { makeFiles } from '../../../testing/fixtures.js';

// The ids of the files a list on screen holds, in its order.
const listed = (list) => Array.from({ length: list.length }, (_, k) => list.at(k).file_uuid);

vi.mock('../../src/host.js', () => {
  const invoke = vi.fn();
  // The whole library in one piece, as a bridge that cannot stream sends it,
  // or, for an answer of { pieces }, piece by piece as the test hands them
  // out (each a list, or a failure to end with).
  const streamInvoke = async (name, args, { onPiece }) => {
    const list = await invoke(name, args);
    if (Array.isArray(list)) {
      onPiece(list);
      return list.length;
    }
    let count = 0;
    for await (const piece of list.pieces) {
      if (piece instanceof Error) throw piece;
      onPiece(piece);
      count += piece.length;
    }
    return count;
  };
  return { invoke, streamInvoke, serverSettings: () => SETTINGS };
});

const FILES = [
  {
    file_uuid: 'v1',
    file_name: 'beach.mp4',
    file_size: 1572864,
    modified_time: '2024-03-01T23:30:00-05:00',
    is_registered: true,
  },
  {
    file_uuid: 'p1',
    file_name: 'cat.png',
    file_size: 2048,
    modified_time: '2024-01-01T00:00:00Z',
    is_registered: false,
  },
  { file_uuid: 'd1', file_name: 'notes.final.PDF', file_size: 0, modified_time: '', is_registered: false },
  { file_uuid: 'x1', file_name: 'odd.mov', file_size: 10, modified_time: 'garbage', is_registered: false },
];

let wrapper;
beforeEach(() => {
  vi.spyOn(window, 'alert').mockImplementation(() => {});
});
afterEach(() => {
  wrapper?.unmount();
  invoke.mockReset();
});

// Every call answers `files`: a library of exactly those.
async function mountLoaded(files = FILES, options = {}) {
  invoke.mockResolvedValue(files);
  wrapper = mount(LibraryView, options);
  await flushPromises();
}

const cardIds = () => wrapper.findAll('.mp-file-card').map((c) => c.find('.mp-name').text());
const status = () => wrapper.find('.mp-status').text();

describe('LibraryView', () => {
  it('loads 500 files on mount and reports the count', async () => {
    const pending = deferred();
    invoke.mockReturnValueOnce(pending.promise);
    wrapper = mount(LibraryView);
    expect(invoke).toHaveBeenCalledWith('get_files', { pageSize: 500, most: 1000000 });
    await wrapper.vm.$nextTick();
    expect(status()).toBe('Loading...');
    expect(wrapper.find('.mp-status').classes()).toContain('show');
    pending.resolve(FILES);
    await flushPromises();
    expect(status()).toBe('4 files');
    expect(wrapper.find('.mp-status').classes()).toContain('show');
  });

  it('draws each kind of card newest first, unreadable and empty dates last', async () => {
    await mountLoaded();
    await framesPass();
    expect(cardIds()).toEqual(['beach.mp4', 'cat.png', 'notes.final.PDF', 'odd.mov']);
    const [video, photo, doc, odd] = wrapper.findAll('.mp-file-card');

    expect(video.classes()).toContain('is-completed');
    expect(video.find('.mp-badge-type').text()).toBe('VIDEO');
    expect(video.find('img.lt-thumb').attributes()).toMatchObject({
      src: 'http://127.0.0.1:3002/api/v1/file/v1/thumbnail?api_key=abcde_key&frame=30',
      alt: '',
    });
    expect(video.find('.mp-play-btn').text()).toBe('▶');
    expect(video.find('.mp-complete-mark').text()).toBe('✓');
    expect(video.find('.mp-source').text()).toBe('1.5 MB · 2024-03-02');

    expect(photo.find('.mp-badge-type').text()).toBe('PHOTO');
    expect(photo.find('img.lt-thumb').exists()).toBe(true);
    expect(photo.find('.mp-play-btn').exists()).toBe(false);
    expect(photo.find('.mp-complete-mark').exists()).toBe(false);

    expect(doc.find('.mp-badge-type').text()).toBe('DOC');
    expect(doc.find('img').exists()).toBe(false);
    expect(doc.find('.mp-doc-ext').text()).toBe('PDF');
    expect(doc.find('.mp-doc-icon').text()).toBe('📄');
    expect(doc.find('.mp-source').text()).toBe('0.0 MB · 1970-01-01');

    expect(odd.find('.mp-source').text()).toBe('0.0 MB · —');
  });

  it('filters and sorts at once, and the reset restores everything with the popover open', async () => {
    await mountLoaded();
    await wrapper.find('.mp-filter-btn').trigger('click');
    expect(wrapper.find('.mp-filter-pop').classes()).toContain('show');

    await wrapper.find('.mp-search').setValue('MP4');
    expect(cardIds()).toEqual(['beach.mp4']);
    await wrapper.find('.mp-search').setValue('');

    await wrapper.find('input[name="mp-sort"][value="name_desc"]').setValue();
    expect(cardIds()).toEqual(['odd.mov', 'notes.final.PDF', 'cat.png', 'beach.mp4']);

    const checks = wrapper.findAll('.mp-check-row input');
    await checks[2].setValue(true);
    await checks[3].setValue(true);
    expect(cardIds()).toEqual([]);
    expect(status()).toBe('4 files');
    expect(wrapper.find('.mp-empty').text()).toBe('No files match the filters');

    await wrapper.find('input[name="mp-display-filter"][value="photo"]').setValue();
    await wrapper.findAll('.mp-filter-number')[0].setValue('1');
    await wrapper.find('.mp-filter-reset').trigger('click');
    expect(cardIds()).toEqual(['beach.mp4', 'cat.png', 'notes.final.PDF', 'odd.mov']);
    expect(wrapper.find('input[name="mp-sort"][value="time_desc"]').element.checked).toBe(true);
    expect(wrapper.find('input[name="mp-display-filter"][value="all"]').element.checked).toBe(true);
    expect(wrapper.findAll('.mp-filter-number').map((i) => i.element.value)).toEqual(['', '', '', '']);
    expect(wrapper.find('.mp-filter-pop').classes()).toContain('show');
    expect(wrapper.find('.mp-empty').exists()).toBe(false);
    expect(invoke).toHaveBeenCalledTimes(1);
  });

  it('an empty list is a count, not a filter that hides everything', async () => {
    await mountLoaded([]);
    expect(status()).toBe('0 files');
    expect(wrapper.find('.mp-empty').exists()).toBe(false);
  });

  it('selects with a check box named by its file, the Play button beside it', async () => {
    // In the document: a check box fires its change there only.
    await mountLoaded(FILES, { attachTo: document.body });
    expect(wrapper.find('.mp-grid').attributes()).toMatchObject({ role: 'list', 'aria-label': 'Files' });
    const card = wrapper.findAll('.mp-file-card')[0];
    const box = card.find('input[type="checkbox"]');
    expect(box.attributes('aria-label')).toBe('beach.mp4, registered');
    expect(card.find('.mp-play-btn').attributes('aria-label')).toBe('Play beach.mp4');
    expect(wrapper.findAll('.mp-file-card')[1].find('input').attributes('aria-label')).toBe('cat.png');

    // A click (or Space) on the box toggles it once; Enter toggles it too.
    await box.trigger('click');
    expect(card.classes()).toContain('is-selected');
    expect(box.element.checked).toBe(true);
    await box.trigger('keydown', { key: 'Enter' });
    expect(card.classes()).not.toContain('is-selected');
    expect(box.element.checked).toBe(false);
    // Keys on the play button are the button's own, not the card's.
    await card.find('.mp-play-btn').trigger('keydown', { key: 'Enter' });
    await card.find('.mp-play-btn').trigger('keydown', { key: ' ' });
    expect(card.classes()).not.toContain('is-selected');
    // A press on the card beside the box (the registration mark) selects as well.
    await card.find('.mp-complete-mark').trigger('click');
    expect(box.element.checked).toBe(true);
  });

  it('labels its fields and names its groups of radios', async () => {
    await mountLoaded();
    const labelOf = (input) => wrapper.find(`label[for="${input.attributes('id')}"]`).text();
    expect(labelOf(wrapper.find('.mp-search'))).toBe('Search files by name');
    expect(wrapper.findAll('.mp-filter-number').map(labelOf)).toEqual([
      'Size Min MB',
      'Size Max MB',
      'Video length Min minutes',
      'Video length Max minutes',
    ]);
    for (const [name, legend, count] of [
      ['mp-display-filter', 'Display', 3],
      ['mp-sort', 'Sort by', 6],
    ]) {
      const radios = wrapper.findAll(`input[name="${name}"]`);
      const groups = new Set(radios.map((r) => r.element.closest('fieldset')));
      expect(radios).toHaveLength(count);
      expect(groups.size).toBe(1);
      expect([...groups][0].querySelector('legend').textContent.trim()).toBe(legend);
    }
  });

  it('the popover closes on Escape, back to ☰, and on a press outside it', async () => {
    await mountLoaded(FILES, { attachTo: document.body });
    const button = wrapper.find('.mp-filter-btn');
    const shown = () => wrapper.find('.mp-filter-pop').classes().includes('show');
    const press = async (target) => {
      target.dispatchEvent(new Event('pointerdown', { bubbles: true }));
      await flushPromises();
    };
    const key = async (name) => {
      document.activeElement.dispatchEvent(new KeyboardEvent('keydown', { key: name, bubbles: true }));
      await flushPromises();
    };

    await button.trigger('click');
    expect(button.attributes('aria-expanded')).toBe('true');
    wrapper.find('.mp-filter-reset').element.focus();
    await key('Escape');
    expect(shown()).toBe(false);
    expect(button.attributes('aria-expanded')).toBe('false');
    expect(document.activeElement).toBe(button.element);

    await button.trigger('click');
    await press(wrapper.find('.mp-check-row').element);
    await press(button.element);
    expect(shown()).toBe(true);
    await press(wrapper.find('.mp-name').element);
    expect(shown()).toBe(false);

    // Escape belongs to the player while it is open.
    await button.trigger('click');
    await wrapper.find('.mp-play-btn').trigger('click');
    await key('Escape');
    expect(wrapper.findComponent(VideoPlayer).exists()).toBe(false);
    expect(shown()).toBe(true);
  });

  it('a duration bound typed into its field hides everything but long videos', async () => {
    await mountLoaded([
      ...FILES,
      { file_uuid: 'v2', file_name: 'long.mp4', file_size: 3e9, modified_time: '', is_registered: false },
    ]);
    await wrapper.findAll('.mp-filter-number')[2].setValue('1');
    expect(cardIds()).toEqual(['long.mp4']);
    await wrapper.findAll('.mp-filter-number')[2].setValue('0');
    expect(cardIds()).toHaveLength(5);
  });

  it('keeps the selection through filters, resets and reloads; Register only alerts', async () => {
    await mountLoaded();
    await wrapper.find('.mp-btn-primary').trigger('click');
    expect(window.alert).toHaveBeenLastCalledWith('Please select files first');

    const cards = wrapper.findAll('.mp-file-card');
    await cards[0].trigger('click');
    await cards[1].trigger('click');
    await cards[1].trigger('click');
    await cards[1].trigger('click');
    expect(cards[0].classes()).toContain('is-selected');

    await wrapper.find('.mp-search').setValue('zzz');
    await wrapper.find('.mp-btn-primary').trigger('click');
    expect(window.alert).toHaveBeenLastCalledWith('Register 2 file(s)');
    expect(window.alert).toHaveBeenCalledTimes(2);

    invoke.mockResolvedValueOnce([FILES[2]]);
    await wrapper.find('.mp-btn-icon').trigger('click');
    await flushPromises();
    await wrapper.find('.mp-search').setValue('');
    await wrapper.find('.mp-btn-primary').trigger('click');
    expect(window.alert).toHaveBeenLastCalledWith('Register 2 file(s)');
    expect(invoke).toHaveBeenCalledTimes(2);
  });

  it('plays a whole video without touching the selection', async () => {
    await mountLoaded();
    const card = wrapper.findAll('.mp-file-card')[0];
    await card.trigger('click');
    await card.find('.mp-play-btn').trigger('click');
    expect(card.classes()).toContain('is-selected');
    expect(wrapper.findComponent(VideoPlayer).props()).toMatchObject({
      fileUuid: 'v1',
      startTime: 0,
      endTime: 99999,
      title: 'beach.mp4',
    });
  });

  it('a failed reload keeps the list and shows the reason', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    await mountLoaded();
    invoke.mockRejectedValueOnce('Request failed: connection refused');
    await wrapper.find('.mp-btn-icon').trigger('click');
    await flushPromises();
    expect(status()).toBe('Failed: Request failed: connection refused');
    expect(errors).toHaveBeenCalledWith('Failed to load files:', 'Request failed: connection refused');
    expect(cardIds()).toHaveLength(4);

    invoke.mockRejectedValueOnce(new TypeError('boom'));
    await wrapper.find('.mp-btn-icon').trigger('click');
    await flushPromises();
    expect(status()).toBe('Failed: boom');
  });

  it('hides a thumbnail that fails to load, leaving the bare tile with its ring', async () => {
    await mountLoaded();
    const img = wrapper.find('img.lt-thumb');
    const tile = img.element.closest('.mp-thumb-wrap');
    expect(tile.classList.contains('is-bare')).toBe(false);
    await img.trigger('error');
    expect(img.element.style.display).toBe('none');
    expect(tile.classList.contains('is-bare')).toBe(true);
    expect(wrapper.find('.mp-badge-type').exists()).toBe(true);
  });
});

describe('LibraryView with a long list', () => {
  const many = makeFiles(500);
  // Newest first, as the grid shows them.
  const shownOrder = () => listed(wrapper.vm.$.setupState.visibleFiles);
  const boxes = () => wrapper.findAll('.mp-card-select');
  const focusedCard = () => document.activeElement.closest('.mp-file-card');
  const key = (target, init) => target.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true, ...init }));
  const register = async () => {
    await wrapper.find('.mp-btn-primary').trigger('click');
    return window.alert.mock.lastCall[0];
  };

  afterEach(() => {
    window.scrollY = 0;
  });

  it('draws the rows in view only, each card telling its place', async () => {
    await mountLoaded(many);
    expect(status()).toBe('500 files');
    const cards = wrapper.findAll('.mp-file-card');
    expect(cards.length).toBeGreaterThan(0);
    expect(cards.length).toBeLessThan(100);
    expect(cards.map((c) => [c.attributes('aria-posinset'), c.attributes('aria-setsize')])).toEqual(
      cards.map((_, i) => [String(i + 1), '500']),
    );
    // The grid is as tall as every row, so the scroll bar is right at once,
    // but lays out only the rows drawn, those above being its padding: in
    // the newest-first order, a header for each month and its rows of cards.
    const style = wrapper.find('.mp-grid').element.style;
    const byMonth = new Map();
    for (const f of many) byMonth.set(f.modified_time.slice(0, 7), (byMonth.get(f.modified_time.slice(0, 7)) ?? 0) + 1);
    // Six columns: the width a grid is taken to have before it is measured.
    const cardRows = [...byMonth.values()].reduce((sum, n) => sum + Math.ceil(n / 6), 0);
    const rows = byMonth.size + cardRows;
    const rowHeight = Number(/(\d+)px\)?$/.exec(style.gridTemplateRows)[1]);
    expect(style.gridTemplateRows.startsWith('32px ')).toBe(true);
    expect(style.height).toBe(`${byMonth.size * 32 + cardRows * rowHeight + (rows - 1) * 16}px`);
    expect(style.gridTemplateRows.split(' ').length).toBeLessThan(rows);
    expect(style.paddingTop).toBe('0px');
    // One tab stop: the first card's box and its Play button.
    const stops = wrapper.findAll('.mp-file-card [tabindex="0"]');
    expect(stops.every((s) => s.element.closest('.mp-file-card') === cards[0].element)).toBe(true);
  });

  it('moves by arrows, Home and End, drawing the card it comes to and keeping it', async () => {
    await mountLoaded(many, { attachTo: document.body });
    const order = shownOrder();
    const at = () => order.indexOf(many.find((f) => focusedCard().textContent.includes(f.file_name)).file_uuid);
    boxes()[0].element.focus();
    const moves = [
      ['ArrowRight', 1],
      ['ArrowDown', 7],
      ['ArrowLeft', 6],
      ['ArrowUp', 0],
      ['End', 499],
      ['ArrowDown', 499],
      ['Home', 0],
    ];
    for (const [name, index] of moves) {
      key(document.activeElement, { key: name });
      await flushPromises();
      expect([name, at()]).toEqual([name, index]);
      expect(focusedCard().getAttribute('aria-posinset')).toBe(String(index + 1));
      expect(wrapper.findAll('[tabindex="0"].mp-card-select')).toHaveLength(1);
    }
    // The last card stays in the page while it has focus, far from the view.
    key(document.activeElement, { key: 'End' });
    await flushPromises();
    expect(wrapper.findAll('.mp-file-card').at(-1).attributes('aria-posinset')).toBe('500');
    expect(focusedCard().getAttribute('aria-posinset')).toBe('500');
  });

  it('selects ranges by Shift-click and Shift+arrow, all that is shown by Ctrl+A, none by Escape', async () => {
    await mountLoaded(many, { attachTo: document.body });
    const order = shownOrder();
    await boxes()[2].trigger('click');
    await boxes()[2].trigger('change');
    await boxes()[5].trigger('click', { shiftKey: true, detail: 1 });
    expect(wrapper.vm.$.setupState.selection.selectedIds().sort()).toEqual(order.slice(2, 6).sort());
    expect(await register()).toBe('Register 4 file(s)');

    boxes()[5].element.focus();
    key(document.activeElement, { key: 'ArrowDown', shiftKey: true });
    await flushPromises();
    // Six columns in a document that lays nothing out: a row down is six on.
    expect(wrapper.vm.$.setupState.selection.selectedIds().sort()).toEqual(order.slice(2, 12).sort());

    // Ctrl+A in the name field selects its text, not the cards.
    const field = wrapper.find('.mp-search');
    await field.setValue('harbour');
    key(field.element, { key: 'a', ctrlKey: true });
    expect(await register()).toBe('Register 10 file(s)');
    key(document.activeElement, { key: 'a', ctrlKey: true });
    await flushPromises();
    const harbours = many.filter((f) => f.file_name.includes('harbour'));
    expect(await register()).toBe(`Register ${harbours.length} file(s)`);
    expect(wrapper.findAll('.mp-file-card').every((c) => c.classes('is-selected'))).toBe(true);

    // Escape belongs to the open popover first.
    await wrapper.find('.mp-filter-btn').trigger('click');
    key(document.body, { key: 'Escape' });
    await flushPromises();
    expect(await register()).toBe(`Register ${harbours.length} file(s)`);
    key(document.body, { key: 'Escape' });
    await flushPromises();
    expect(await register()).toBe('Please select files first');
  });

  it('a selected card scrolled away and back is still selected', async () => {
    await mountLoaded(many, { attachTo: document.body });
    const first = many.find((f) => f.file_uuid === shownOrder()[0]);
    await boxes()[0].trigger('change');
    // The tab stop follows the last card: the first one may leave the page.
    boxes()[1].element.focus();
    key(document.activeElement, { key: 'End' });
    await flushPromises();
    const scrollTo = async (y) => {
      window.scrollY = y;
      window.dispatchEvent(new Event('scroll'));
      await flushPromises();
    };
    await scrollTo(20000);
    expect(cardIds()).not.toContain(first.file_name);
    await scrollTo(0);
    const card = wrapper.findAll('.mp-file-card')[0];
    expect(card.find('.mp-name').text()).toBe(first.file_name);
    expect(card.classes()).toContain('is-selected');
    expect(card.find('input').element.checked).toBe(true);
  });
});

// A first page that comes back full brings the whole library behind it, with
// no click; the view the person has made stays as it was.
describe('LibraryView with a library larger than a page', () => {
  const library = makeFiles(1200);
  const firstPage = library.slice(0, 500);
  const byUuid = new Map(library.map((file) => [file.file_uuid, file]));
  // One answer for each get_files call, by page size, from the queue given.
  function answerPages(whole) {
    invoke.mockImplementation((name, { pageSize }) =>
      Promise.resolve(pageSize === 500 ? firstPage : typeof whole === 'function' ? whole() : whole),
    );
  }
  const shown = () => listed(wrapper.vm.$.setupState.visibleFiles);
  const sizes = () => invoke.mock.calls.map(([, args]) => args.pageSize);
  const open = async () => {
    wrapper = mount(LibraryView);
    await flushPromises();
  };

  afterEach(() => {
    window.scrollY = 0;
  });

  it('shows the first page while the rest loads, then swaps the whole list in under the same view', async () => {
    const rest = deferred();
    answerPages(() => rest.promise);
    wrapper = mount(LibraryView, { attachTo: document.body });
    await flushPromises();
    expect(sizes()).toEqual([500, 1000000]);
    expect(status()).toBe('500 shown, loading the rest…');

    // The first page is usable: a filter, a sort, a selection and focus.
    await wrapper.find('.mp-search').setValue('harbour');
    await wrapper.find('input[name="mp-sort"][value="name_asc"]').setValue();
    const boxes = () => wrapper.findAll('.mp-card-select');
    await boxes()[1].trigger('change');
    const picked = wrapper.vm.$.setupState.selection.selectedIds();
    boxes()[3].element.focus();
    const focusedUuid = shown()[3];
    window.scrollY = 120;

    rest.resolve(library);
    await flushPromises();
    expect(status()).toBe('1200 files');
    const harbours = library.filter((f) => f.file_name.includes('harbour'));
    expect(shown()).toHaveLength(harbours.length);
    const names = shown().map((uuid) => byUuid.get(uuid).file_name);
    expect(names).toEqual([...names].sort((a, b) => a.localeCompare(b)));
    expect(wrapper.find('.mp-search').element.value).toBe('harbour');
    expect(wrapper.vm.$.setupState.selection.selectedIds()).toEqual(picked);
    expect(window.scrollY).toBe(120);
    // The card that had focus keeps it, wherever the whole list puts it.
    const focused = document.activeElement.closest('.mp-file-card');
    expect(focused.textContent).toContain(byUuid.get(focusedUuid).file_name);
  });

  it('keeps the first page when the rest fails, says so, and Retry asks for the rest again', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    answerPages(() => Promise.reject('Request failed: the server did not answer within 30 s'));
    await open();
    expect(shown()).toHaveLength(500);
    expect(status()).toBe(
      '500 shown; the rest could not be loaded: Request failed: the server did not answer within 30 s',
    );
    expect(errors).toHaveBeenCalled();

    answerPages(library);
    await wrapper.find('.mp-retry').trigger('click');
    await flushPromises();
    expect(sizes().slice(-1)).toEqual([1000000]);
    expect(shown()).toHaveLength(1200);
    expect(status()).toBe('1200 files');
    expect(wrapper.find('.mp-retry').exists()).toBe(false);
  });

  it('keeps the list it shows when the whole library is that one page', async () => {
    const rest = deferred();
    answerPages(() => rest.promise);
    await open();
    const first = wrapper.vm.$.setupState.table;
    expect(first.count).toBe(500);
    rest.resolve(firstPage.map((file) => ({ ...file })));
    await flushPromises();
    expect(status()).toBe('500 files');
    expect(wrapper.vm.$.setupState.table).toBe(first);
  });

  it('says when the whole answer is as large as was asked', async () => {
    const huge = makeFiles(1000000);
    answerPages(huge);
    await open();
    expect(status()).toBe('Showing the first 1,000,000 files');
  });

  it('a refresh supersedes the rest still out, and a whole list on screen stays until the new one', async () => {
    const stale = deferred();
    answerPages(() => stale.promise);
    await open();
    // Refresh while the rest is out: the old answer, when it comes, is dropped.
    const fresh = deferred();
    answerPages(() => fresh.promise);
    await wrapper.find('.mp-btn-icon').trigger('click');
    await flushPromises();
    stale.resolve(library.slice(0, 700));
    await flushPromises();
    expect(shown()).toHaveLength(500);
    expect(status()).toBe('500 shown, loading the rest…');
    fresh.resolve(library);
    await flushPromises();
    expect(shown()).toHaveLength(1200);

    // A refresh with the whole list shown keeps it while the first page comes.
    const again = deferred();
    answerPages(() => again.promise);
    await wrapper.find('.mp-btn-icon').trigger('click');
    await flushPromises();
    expect(shown()).toHaveLength(1200);
    again.resolve(library);
    await flushPromises();
    expect(status()).toBe('1200 files');
  });
});

// The whole library streams in: the grid grows with every piece, and a
// failure or a Refresh halfway leaves the right list on screen.
describe('LibraryView while the whole library streams in', () => {
  const library = makeFiles(3000);
  const firstPage = library.slice(0, 500);
  // Pieces the test lets through one at a time with `next()`.
  function piecesOf(...pieces) {
    const gates = pieces.map(() => deferred());
    let given = 0;
    async function* run() {
      for (let i = 0; i < pieces.length; i += 1) {
        await gates[i].promise;
        yield pieces[i];
      }
    }
    return {
      answer: { pieces: run() },
      next: async () => {
        gates[given].resolve();
        given += 1;
        await flushPromises();
      },
    };
  }
  const answerWith = (...streams) => {
    let turn = 0;
    invoke.mockImplementation((name, { pageSize }) =>
      Promise.resolve(pageSize === 500 ? firstPage : streams[turn++].answer),
    );
  };
  const shown = () => listed(wrapper.vm.$.setupState.visibleFiles);
  const open = async () => {
    wrapper = mount(LibraryView, { attachTo: document.body });
    await flushPromises();
  };

  // Two pieces that make the whole library, and one piece then a failure,
  // with what the status line says after each.
  const timeout = 'Request failed: the server did not answer within 30 s';
  const whole = [
    [library.slice(0, 1000), library.slice(1000, 3000)],
    ['1,000 shown, loading the rest…', '3000 files'],
  ];
  const halfway = [
    [library.slice(0, 1000), new Error(timeout)],
    ['1,000 shown, loading the rest…', `1,000 shown; the rest could not be loaded: ${timeout}`],
  ];

  it.each([
    ['pieces arrive in order and the grid grows with each, under the same filter and sort', ...whole],
    ['a failure halfway keeps what came and says so', ...halfway],
  ])('%s', async (_, pieces, statuses) => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const stream = piecesOf(...pieces);
    answerWith(stream);
    await open();
    await wrapper.find('.mp-search').setValue('1');
    await wrapper.find('input[name="mp-sort"][value="name_asc"]').setValue();
    await wrapper.findAll('.mp-card-select')[0].trigger('change');
    const picked = wrapper.vm.$.setupState.selection.selectedIds();
    let came = 0;
    for (const [i, piece] of pieces.entries()) {
      await stream.next();
      if (Array.isArray(piece)) came += piece.length;
      const expected = library
        .slice(0, came)
        .filter((file) => file.file_name.includes('1'))
        .sort((a, b) => a.file_name.localeCompare(b.file_name) || 0)
        .map((file) => file.file_uuid);
      expect(status()).toBe(statuses[i]);
      expect(shown()).toEqual(expected);
      expect(wrapper.vm.$.setupState.selection.selectedIds()).toEqual(picked);
    }
    expect(wrapper.find('.mp-retry').exists()).toBe(pieces.some((piece) => piece instanceof Error));
    errors.mockRestore();
  });

  // A server that ignores the page size sends its whole library to the first
  // call: its first piece is on screen while the rest comes, in the same
  // answer, and that list is the whole one, never asked for again.
  describe('sent whole to the first call', () => {
    const answerFirst = (...streams) => {
      let turn = 0;
      invoke.mockImplementation(() => Promise.resolve(streams[turn++].answer));
    };
    const sizes = () => invoke.mock.calls.map(([, args]) => args.pageSize);

    it.each([
      ['grows in place and is the whole library', ...whole],
      ['a failure halfway keeps what came and says so', ...halfway],
    ])('%s', async (_, pieces, statuses) => {
      const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
      const stream = piecesOf(...pieces);
      answerFirst(stream);
      await open();
      await stream.next();
      expect(status()).toBe(statuses[0]);
      expect(shown()).toHaveLength(1000);
      await wrapper.find('.mp-search').setValue('1');
      await wrapper.findAll('.mp-card-select')[0].trigger('change');
      const picked = wrapper.vm.$.setupState.selection.selectedIds();
      await stream.next();
      expect(status()).toBe(statuses[1]);
      const came = pieces[1] instanceof Error ? 1000 : 3000;
      expect(shown()).toHaveLength(library.slice(0, came).filter((file) => file.file_name.includes('1')).length);
      expect(wrapper.vm.$.setupState.selection.selectedIds()).toEqual(picked);
      expect(sizes()).toEqual([500]);
      expect(wrapper.find('.mp-retry').exists()).toBe(pieces[1] instanceof Error);
      errors.mockRestore();
    });

    it('a Refresh during it supersedes it, and a whole list on screen stays until the new one is larger', async () => {
      const stale = piecesOf(library.slice(0, 1000), library.slice(1000, 1200));
      const fresh = piecesOf(library.slice(0, 800), library.slice(800, 3000));
      const again = piecesOf(library.slice(0, 900), library.slice(900, 2000));
      answerFirst(stale, fresh, again);
      await open();
      await stale.next();
      await wrapper.find('.mp-btn-icon').trigger('click');
      await flushPromises();
      await stale.next();
      expect(shown()).toHaveLength(1000);
      // Its first piece is smaller than what is shown: the cards stay.
      await fresh.next();
      expect(shown()).toHaveLength(1000);
      await fresh.next();
      expect(shown()).toHaveLength(3000);
      expect(status()).toBe('3000 files');

      // A smaller whole library takes the place of a larger one once it is
      // complete, and not before.
      await wrapper.find('.mp-btn-icon').trigger('click');
      await flushPromises();
      await again.next();
      expect(shown()).toHaveLength(3000);
      await again.next();
      expect(shown()).toHaveLength(2000);
      expect(status()).toBe('2000 files');
      expect(sizes()).toEqual([500, 500, 500]);
    });
  });

  it('a Refresh mid-stream supersedes it: its later pieces never reach the grid', async () => {
    const stale = piecesOf(library.slice(0, 1000), library.slice(1000, 1200));
    const fresh = piecesOf(library.slice(0, 3000));
    answerWith(stale, fresh);
    await open();
    await stale.next();
    expect(shown()).toHaveLength(1000);
    await wrapper.find('.mp-btn-icon').trigger('click');
    await flushPromises();
    // What came stays on screen until the new stream brings more.
    expect(shown()).toHaveLength(1000);
    await stale.next();
    expect(shown()).toHaveLength(1000);
    await fresh.next();
    expect(shown()).toHaveLength(3000);
    expect(status()).toBe('3000 files');
  });
});

// With a worker, the other orders of the whole list come after it is shown:
// a sort the worker has not finished waits under the order on screen, and
// says so, instead of being worked out on the page.
describe('LibraryView with an orders worker', () => {
  const library = makeFiles(3000);
  const firstPage = library.slice(0, 500);
  let held = [];
  // Runs the real worker's code, a fresh copy per worker, and holds each
  // answer until the test lets it through.
  class HeldWorker {
    constructor() {
      this.ready = (async () => {
        vi.resetModules();
        const posted = vi.spyOn(self, 'postMessage').mockImplementation((data) => {
          held.push(() => this.onmessage?.({ data }));
        });
        await import('../../src/lib/orders.worker.js');
        const handler = self.onmessage;
        self.onmessage = null;
        return { handler, posted };
      })();
    }
    postMessage(data) {
      this.ready.then(({ handler }) => handler({ data }));
    }
    terminate() {}
  }
  // Lets through the answers out (at least `count`, once they are in).
  const release = async (count = 1) => {
    await vi.waitFor(() => expect(held.length).toBeGreaterThanOrEqual(count));
    for (const answer of held.splice(0)) answer();
    await flushPromises();
  };
  const shownNames = () => listed(wrapper.vm.$.setupState.visibleFiles);
  const status = () => wrapper.find('.mp-status').text();

  beforeEach(() => {
    held = [];
    vi.stubGlobal('Worker', HeldWorker);
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
  });

  it('waits for a sort the worker is still working out, under the order shown', async () => {
    invoke.mockImplementation((name, { pageSize }) =>
      Promise.resolve(
        pageSize === 500
          ? firstPage
          : {
              pieces: (async function* () {
                yield library;
              })(),
            },
      ),
    );
    wrapper = mount(LibraryView, { attachTo: document.body });
    await flushPromises();
    // The first page's order, then the whole list's.
    await release();
    await release();
    expect(status()).toBe('3000 files');
    const byTime = shownNames();
    expect(byTime).toHaveLength(3000);

    // The other time order and the size orders come first, the names last.
    await vi.waitFor(() => expect(held.length).toBe(3));
    held.shift()();
    held.shift()();
    await flushPromises();
    await wrapper.find('input[name="mp-sort"][value="size_asc"]').setValue();
    expect(status()).toBe('3000 files');
    const bySize = shownNames();
    expect(bySize).not.toEqual(byTime);
    await wrapper.find('input[name="mp-sort"][value="name_asc"]').setValue();
    expect(status()).toBe('Sorting…');
    expect(shownNames()).toEqual(bySize);

    await release();
    expect(status()).toBe('3000 files');
    const names = shownNames().map((uuid) => library.find((f) => f.file_uuid === uuid).file_name);
    expect(names).toEqual([...names].sort((a, b) => a.localeCompare(b)));
  });
});
