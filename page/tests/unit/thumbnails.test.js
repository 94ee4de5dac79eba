import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushPromises, mount } from '@vue/test-utils';
import LibraryView from '../../src/views/LibraryView.vue';
import { invoke } from '../../src/host.js';
import { FakeObserver, observers, SETTINGS } from './support.js';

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

let wrapper;
beforeEach(() => {
  vi.stubGlobal('IntersectionObserver', FakeObserver);
});
afterEach(() => {
  wrapper?.unmount();
  vi.unstubAllGlobals();
});

const card = (name) => wrapper.findAll('.mp-file-card').find((c) => c.find('.mp-name').text() === name);
const srcOf = (name) => card(name).find('img.lt-thumb').attributes('src');

describe('Library thumbnails', () => {
  it('asks for a thumbnail only once its card comes within a screen of the view, and keeps it', async () => {
    invoke.mockResolvedValueOnce(FILES);
    wrapper = mount(LibraryView);
    await flushPromises();

    expect(observers).toHaveLength(1);
    const [observer] = observers;
    expect(observer.options).toEqual({ rootMargin: '100% 0px' });
    // Media cards wait; the document card has nothing to load.
    expect(observer.watched.size).toBe(3);
    expect(srcOf('a.mp4')).toBeUndefined();
    expect(srcOf('b.jpg')).toBeUndefined();
    expect(srcWrites).not.toContain('');

    observer.bringNear([card('d.mov').element, card('b.jpg').element]);
    await flushPromises();
    expect(srcOf('d.mov')).toBe('http://127.0.0.1:3002/api/v1/file/u3/thumbnail?api_key=abcde_key&frame=30');
    expect(srcOf('b.jpg')).toContain('/u1/thumbnail');
    expect(srcOf('a.mp4')).toBeUndefined();
    expect(observer.watched.size).toBe(1);

    // A filter takes the cards away and brings them back: one that had come
    // near shows its picture at once, one that had not waits again. An image
    // taken out lets go of its picture.
    const shown = card('d.mov').find('img.lt-thumb').element;
    await wrapper.find('.mp-search').setValue('zzz');
    expect(wrapper.findAll('.mp-file-card')).toHaveLength(0);
    expect(observer.watched.size).toBe(0);
    expect(shown.hasAttribute('src')).toBe(false);
    await wrapper.find('.mp-search').setValue('');
    expect(srcOf('d.mov')).toContain('/u3/thumbnail');
    expect(srcOf('a.mp4')).toBeUndefined();
    expect(observer.watched.size).toBe(1);
  });

  it('after a jump, the cards in view ask first and a card gone before its turn asks for nothing', async () => {
    // Files of their own: none has been near before.
    invoke.mockResolvedValueOnce(FILES.map((file) => ({ ...file, file_uuid: `${file.file_uuid}-jump` })));
    wrapper = mount(LibraryView);
    await flushPromises();
    const [observer] = observers;
    const frames = [];
    vi.stubGlobal('requestAnimationFrame', (run) => frames.push(run));
    const at = (el, top) => ({ target: el, isIntersecting: true, boundingClientRect: { top, bottom: top + 100 } });
    const below = window.innerHeight + 50;
    observer.callback([
      at(card('a.mp4').element, below),
      at(card('d.mov').element, 10),
      at(card('b.jpg').element, below),
    ]);
    expect(srcOf('d.mov')).toContain('/u3-jump/thumbnail');
    expect(srcOf('a.mp4')).toBeUndefined();
    expect(srcOf('b.jpg')).toBeUndefined();
    // b.jpg leaves the page before the next frame: only a.mp4 asks then.
    await wrapper.find('.mp-search').setValue('.m');
    frames.forEach((run) => run());
    expect(srcOf('a.mp4')).toContain('/thumbnail');
    expect(card('b.jpg')).toBeUndefined();
    expect(observer.watched.size).toBe(0);
  });
});
