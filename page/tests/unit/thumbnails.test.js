import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushPromises, mount } from '@vue/test-utils';
import LibraryView from '../../src/views/LibraryView.vue';
import { invoke } from '../../src/host.js';
import { SETTINGS } from './support.js';

vi.mock('../../src/host.js', async () => {
  const { streamedByInvoke } = await import('./support.js');
  const invoke = vi.fn();
  return { invoke, streamInvoke: streamedByInvoke(invoke), serverSettings: () => SETTINGS };
});

const FILES = ['a.mp4', 'b.jpg', 'c.pdf', 'd.mov'].map((file_name, i) => ({
  file_uuid: `u${i}`,
  file_name,
  file_size: 1,
  modified_time: `2024-01-0${i + 1}T00:00:00Z`,
  is_registered: false,
}));

// Every value a script gives an image's src property. An empty one makes the
// web view fail the image at once, and a failed thumbnail is hidden for good.
const srcWrites = [];
const srcProperty = Object.getOwnPropertyDescriptor(HTMLImageElement.prototype, 'src');
Object.defineProperty(HTMLImageElement.prototype, 'src', {
  ...srcProperty,
  set(value) {
    srcWrites.push(value);
    srcProperty.set.call(this, value);
  },
});

// Where the cards lie: far below the view unless a test places one, at a
// top in window pixels (a card is 100 high). A scroll makes the page look.
const FAR = 100000;
const BELOW = () => window.innerHeight + 50;
const boxes = new WeakMap();
function place(el, top) {
  boxes.set(el, top);
}
const scrolled = () => document.dispatchEvent(new Event('scroll'));

let wrapper;
// Animation frames run when a test says; the cards are looked at just after.
let frames;
const nextFrame = async () => {
  frames.splice(0).forEach((run) => run());
  await new Promise((resolve) => setTimeout(resolve, 0));
};
beforeEach(() => {
  frames = [];
  vi.stubGlobal('requestAnimationFrame', (run) => frames.push(run));
  vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function box() {
    const top = boxes.get(this) ?? FAR;
    return { top, bottom: top + 100, left: 0, right: 100, width: 100, height: 100 };
  });
});
afterEach(async () => {
  // The pictures asked for come, so that none stays counted as out.
  wrapper?.findAll('img[src]').forEach((img) => img.element.dispatchEvent(new Event('load')));
  wrapper?.unmount();
  // And the frames asked for run, so that the next test starts afresh.
  while (frames.length > 0) await nextFrame();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const card = (name) => wrapper.findAll('.mp-file-card').find((c) => c.find('.mp-name').text() === name);
const srcOf = (name) => card(name).find('img.lt-thumb').attributes('src');

async function mountWith(files) {
  invoke.mockResolvedValueOnce(files);
  wrapper = mount(LibraryView);
  await flushPromises();
}

describe('Library thumbnails', () => {
  it('asks for a thumbnail only once its card comes within a screen of the view, and keeps it', async () => {
    await mountWith(FILES);
    await nextFrame();
    await nextFrame();
    expect(srcOf('a.mp4')).toBeUndefined();
    expect(srcOf('b.jpg')).toBeUndefined();
    expect(srcWrites).not.toContain('');

    place(card('d.mov').element, 10);
    place(card('b.jpg').element, BELOW() + window.innerHeight - 200);
    scrolled();
    await nextFrame();
    await nextFrame();
    await nextFrame();
    expect(srcOf('d.mov')).toBe('http://127.0.0.1:3002/api/v1/file/u3/thumbnail?api_key=abcde_key&frame=30');
    expect(srcOf('b.jpg')).toContain('/u1/thumbnail');
    expect(srcOf('a.mp4')).toBeUndefined();
    // The document card has nothing to load.
    expect(card('c.pdf').find('img').exists()).toBe(false);

    // A filter takes the cards away and brings them back: one that had come
    // near shows its picture at once, one that had not waits again. An image
    // taken out lets go of its picture.
    const shown = card('d.mov').find('img.lt-thumb').element;
    const coming = card('b.jpg').find('img.lt-thumb').element;
    shown.dispatchEvent(new Event('load'));
    await wrapper.find('.mp-search').setValue('zzz');
    expect(wrapper.findAll('.mp-file-card')).toHaveLength(0);
    expect(shown.hasAttribute('src')).toBe(false);
    // b.jpg's picture was still on its way: the web view would not give up
    // that load, so the image lets go of it once it has come.
    expect(coming.hasAttribute('src')).toBe(true);
    coming.dispatchEvent(new Event('load'));
    expect(coming.hasAttribute('src')).toBe(false);
    await wrapper.find('.mp-search').setValue('');
    expect(srcOf('d.mov')).toContain('/u3/thumbnail');
    expect(srcOf('a.mp4')).toBeUndefined();
  });

  it('after a jump, a card asks a frame after it came, those in view first, and one gone meanwhile never asks', async () => {
    // Files of their own: none has been near before.
    await mountWith(FILES.map((file) => ({ ...file, file_uuid: `${file.file_uuid}-jump` })));
    place(card('a.mp4').element, BELOW());
    place(card('d.mov').element, 10);
    place(card('b.jpg').element, 10);
    scrolled();
    await nextFrame();
    // Nothing is asked for in the frame the cards came in: a drag of the
    // scroll bar may take them away again before the next.
    expect(['a.mp4', 'b.jpg', 'd.mov'].map(srcOf)).toEqual([undefined, undefined, undefined]);
    // b.jpg leaves the page before the next frame and asks for nothing.
    await wrapper.find('.mp-search').setValue('.m');
    await nextFrame();
    expect(srcOf('d.mov')).toContain('/u3-jump/thumbnail');
    expect(srcOf('a.mp4')).toBeUndefined();
    await nextFrame();
    expect(srcOf('a.mp4')).toContain('/u0-jump/thumbnail');
    expect(card('b.jpg')).toBeUndefined();
    expect(srcWrites.some((url) => url.includes('/u1-jump/'))).toBe(false);
  });

  it('a card that a filter brings into view, with no scroll, asks', async () => {
    await mountWith(FILES.map((file) => ({ ...file, file_uuid: `${file.file_uuid}-moved` })));
    await nextFrame();
    place(card('a.mp4').element, 10);
    await nextFrame();
    await nextFrame();
    expect(srcOf('a.mp4')).toBeUndefined();
    await wrapper.find('.mp-search').setValue('.m');
    await nextFrame();
    await nextFrame();
    expect(srcOf('a.mp4')).toContain('/u0-moved/thumbnail');
  });

  it('a card that goes out of reach before its frame waits again', async () => {
    await mountWith(FILES.map((file) => ({ ...file, file_uuid: `${file.file_uuid}-reach` })));
    const d = card('d.mov').element;
    place(d, 10);
    scrolled();
    await nextFrame();
    place(d, FAR);
    await nextFrame();
    await nextFrame();
    expect(srcOf('d.mov')).toBeUndefined();
    place(d, 10);
    scrolled();
    await nextFrame();
    await nextFrame();
    expect(srcOf('d.mov')).toContain('/u3-reach/thumbnail');
  });

  it('has six pictures out at most; the rest wait, in view first, and a card that leaves meanwhile never asks', async () => {
    // 0 to 4 a screen below the view, 5 to 9 in it; the filter "keep" takes 1 away.
    const names = Array.from({ length: 10 }, (_, i) => `${i === 1 ? 'drop' : 'keep'}${i}.mp4`);
    await mountWith(
      names.map((file_name, i) => ({
        file_uuid: `m${i}`,
        file_name,
        file_size: 1,
        modified_time: '2024-01-01T00:00:00Z',
        is_registered: false,
      })),
    );
    const imgs = names.map((name) => card(name).find('img.lt-thumb').element);
    const asked = () => imgs.flatMap((img, i) => (img.hasAttribute('src') ? [i] : []));
    names.forEach((name, i) => place(card(name).element, i < 5 ? BELOW() : 10));
    scrolled();
    await nextFrame();
    await nextFrame();
    await nextFrame();
    expect(asked()).toEqual([0, 5, 6, 7, 8, 9]);
    // 1 leaves the page while it waits; a picture that comes, or fails,
    // makes room for the next one still there.
    await wrapper.find('.mp-search').setValue('keep');
    imgs[5].dispatchEvent(new Event('load'));
    imgs[6].dispatchEvent(new Event('error'));
    expect(asked()).toEqual([0, 2, 3, 5, 6, 7, 8, 9]);
    expect(imgs[1].hasAttribute('src')).toBe(false);
  });
});
