import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { defineComponent, h } from 'vue';
import { flushPromises, mount } from '@vue/test-utils';
import AppearanceStrip from '../../src/components/AppearanceStrip.vue';
import FaceTile from '../../src/components/FaceTile.vue';
import { readDuration } from '../../src/composables/useFileDuration.js';
import { useFileIndex } from '../../src/composables/useFileIndex.js';
import { invoke } from '../../src/host.js';
import { groupByFile } from '../../src/lib/strips.js';
import { deferred, FakeObserver, observers, SETTINGS } from './support.js';

vi.mock('../../src/host.js', () => ({ invoke: vi.fn(), serverSettings: () => SETTINGS }));

// Brings an element into view, and lets the frames that follow run: a
// picture near the view is asked for a frame after it came.
let frames;
async function bringIntoView(el) {
  for (const observer of observers.filter((o) => o.watched.has(el))) {
    observer.callback([{ target: el, isIntersecting: true }]);
  }
  while (frames.length > 0) {
    frames.splice(0).forEach((run) => run());
    await new Promise((resolve) => setTimeout(resolve, 0));
  }
}

// Every video element the page makes; none of them is put in the document.
let videos;
beforeEach(() => {
  observers.length = 0;
  videos = [];
  vi.stubGlobal('IntersectionObserver', FakeObserver);
  frames = [];
  vi.stubGlobal('requestAnimationFrame', (run) => frames.push(run));
  const make = document.createElement.bind(document);
  vi.spyOn(document, 'createElement').mockImplementation((tag, options) => {
    const el = make(tag, options);
    if (tag === 'video') videos.push(el);
    return el;
  });
});

let wrapper;
afterEach(() => {
  wrapper?.unmount();
  wrapper = null;
  vi.unstubAllGlobals();
  invoke.mockReset();
});

function metadataArrives(video, duration) {
  Object.defineProperty(video, 'duration', { configurable: true, value: duration });
  video.dispatchEvent(new Event('loadedmetadata'));
}

const trace = (trace_id, file_uuid, first_sec, last_sec, avg_confidence = 0.8) => ({
  trace_id,
  file_uuid,
  first_sec,
  last_sec,
  avg_confidence,
  frame_count: 10,
});

function mountStrip(traces, props = {}) {
  const [group] = groupByFile(traces);
  wrapper = mount(AppearanceStrip, {
    props: { fileUuid: group.fileUuid, fileName: 'harbour.mp4', personName: 'Ann', spans: group.spans, ...props },
    attachTo: document.body,
  });
}

const spanStyles = () =>
  wrapper.findAll('.strip-span').map((b) => [b.element.style.left, b.element.style.width, b.element.style.top]);

describe('an appearance strip', () => {
  it('draws to the last trace until the file comes into view, then to the file’s duration', async () => {
    mountStrip([trace(1, 'u-strip', 1, 3), trace(2, 'u-strip', 2, 4), trace(3, 'u-strip', 5, 5)]);
    expect(videos).toHaveLength(0);
    expect(wrapper.findAll('.strip-head span').map((s) => s.text())).toEqual(['harbour.mp4', '60% of the first 0:05']);
    expect(spanStyles()).toEqual([
      ['20%', '40%', '0px'],
      ['40%', '40%', '24px'],
      ['100%', '0%', '0px'],
    ]);
    expect(wrapper.find('.strip-track').element.style.height).toBe('48px');
    expect(wrapper.findAll('.strip-span').map((b) => b.classes().includes('point'))).toEqual([false, false, true]);

    await bringIntoView(wrapper.element);
    expect(videos).toHaveLength(1);
    const [video] = videos;
    expect(video.isConnected).toBe(false);
    expect(video.preload).toBe('metadata');
    expect(video.getAttribute('src')).toBe(
      'http://127.0.0.1:3002/api/v1/file/u-strip/video?api_key=abcde_key&start_time=0&end_time=99999',
    );
    metadataArrives(video, 10);
    await flushPromises();
    expect(video.hasAttribute('src')).toBe(false);
    expect(wrapper.find('.strip-share').text()).toBe('30% of 0:10');
    expect(spanStyles()[0]).toEqual(['10%', '20%', '0px']);
    expect(wrapper.findAll('.strip-axis span').map((s) => s.text())).toEqual(['0:00', '0:10']);

    // Opened again, the duration is there at once and nothing is loaded.
    wrapper.unmount();
    mountStrip([trace(1, 'u-strip', 1, 3)]);
    expect(wrapper.find('.strip-share').text()).toBe('20% of 0:10');
    expect(videos).toHaveLength(1);
  });

  it('keeps to the traces when the metadata cannot be read, and asks again next time', async () => {
    mountStrip([trace(1, 'u-broken', 0, 2)]);
    await bringIntoView(wrapper.element);
    videos[0].dispatchEvent(new Event('error'));
    await flushPromises();
    expect(wrapper.find('.strip-share').text()).toBe('100% of the first 0:02');
    wrapper.unmount();
    mountStrip([trace(1, 'u-broken', 0, 2)]);
    await bringIntoView(wrapper.element);
    expect(videos).toHaveLength(2);
    videos[1].dispatchEvent(new Event('error'));
  });

  it('names each span as its trace row and plays its trace', async () => {
    const traces = [trace(7, 'u-named', 1, 3, 0.8), trace(8, 'u-named', 4, 6, 0.555)];
    mountStrip(traces);
    const buttons = wrapper.findAll('.strip-span');
    expect(buttons.map((b) => b.attributes('aria-label'))).toEqual([
      'Play Ann 0:01 - 0:03 80%',
      'Play Ann 0:04 - 0:06 56%',
    ]);
    const track = wrapper.find('.strip-track');
    expect(track.attributes('role')).toBe('group');
    expect(track.attributes('aria-label')).toBe('harbour.mp4, 67% of the first 0:06');
    await buttons[1].trigger('click');
    expect(wrapper.emitted('play')).toEqual([[traces[1]]]);
  });
});

describe('reading durations', () => {
  it('reads two at a time and each stream once', async () => {
    const urls = ['a', 'b', 'c'].map((id) => `http://h/api/v1/file/q-${id}/video`);
    const replies = urls.map((url) => readDuration(url));
    expect(readDuration(urls[0])).toBe(replies[0]);
    expect(videos.map((v) => v.getAttribute('src'))).toEqual(urls.slice(0, 2));
    metadataArrives(videos[1], 4);
    await flushPromises();
    expect(videos.map((v) => v.getAttribute('src'))).toEqual([urls[0], null, urls[2]]);
    metadataArrives(videos[2], Infinity);
    metadataArrives(videos[0], 6);
    expect(await Promise.all(replies)).toEqual([6, 4, null]);
  });

  it('gives up on a stream that never answers', async () => {
    vi.useFakeTimers();
    const reply = readDuration('http://h/api/v1/file/q-silent/video');
    vi.advanceTimersByTime(20000);
    vi.useRealTimers();
    expect(await reply).toBeNull();
    expect(videos[0].hasAttribute('src')).toBe(false);
  });
});

describe('a face tile', () => {
  const face = { id: 1, file_uuid: 'f-9', frame_number: 96, confidence: 0.934 };
  const Tile = defineComponent({
    setup: () => () => h('ul', h('li', { 'data-near-root': '' }, h(FaceTile, { face }))),
  });

  it('asks for its own frame once near, and shows it over the confidence', async () => {
    wrapper = mount(Tile, { attachTo: document.body });
    const img = wrapper.find('img.face-frame');
    expect(img.attributes('src')).toBeUndefined();
    expect(img.attributes('alt')).toBe('Face, 93% confidence');
    expect(wrapper.find('.face-placeholder').attributes('aria-hidden')).toBe('true');
    expect(wrapper.find('.face-conf').text()).toBe('93%');

    await bringIntoView(wrapper.find('li').element);
    expect(img.attributes('src')).toBe('http://127.0.0.1:3002/api/v1/file/f-9/thumbnail?api_key=abcde_key&frame=96');
    await img.trigger('load');
    expect(img.classes()).toContain('shown');
    expect(wrapper.find('.face-placeholder').exists()).toBe(false);
  });

  it('falls back to the confidence placeholder when its frame fails', async () => {
    wrapper = mount(Tile, { attachTo: document.body });
    await wrapper.find('img').trigger('error');
    expect(wrapper.find('img').exists()).toBe(false);
    const placeholder = wrapper.find('.face-placeholder');
    expect(placeholder.text()).toBe('93%');
    expect(placeholder.attributes()).toMatchObject({ role: 'img', 'aria-label': 'Face, 93% confidence' });
    expect(placeholder.attributes('aria-hidden')).toBeUndefined();
  });
});

describe('the file index', () => {
  it('asks for the files once, and again only after a failure', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const first = deferred();
    invoke.mockReturnValueOnce(first.promise);
    const { files, need } = useFileIndex();
    need();
    need();
    expect(invoke).toHaveBeenCalledTimes(1);
    expect(invoke).toHaveBeenCalledWith('get_files', { pageSize: 500 });
    first.reject('Request failed: boom');
    await flushPromises();
    expect(files.value.size).toBe(0);
    expect(console.error).toHaveBeenCalledWith('Failed to load the files:', 'Request failed: boom');

    invoke.mockResolvedValueOnce([{ file_uuid: 'u1', file_name: 'a.mp4' }]);
    await need();
    await need();
    expect(invoke).toHaveBeenCalledTimes(2);
    expect(files.value.get('u1').file_name).toBe('a.mp4');
  });
});
