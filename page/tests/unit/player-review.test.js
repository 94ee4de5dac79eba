import { afterEach, describe, expect, it, vi } from 'vitest';
import { mount } from '@vue/test-utils';
import VideoPlayer from '../../src/components/VideoPlayer.vue';
import { REVIEW_KEYS } from '../../src/lib/reviewKeys.js';
import { fakeVideo, SETTINGS } from './support.js';

vi.mock('../../src/host.js', () => ({
  invoke: vi.fn(),
  serverSettings: () => SETTINGS,
}));

let wrapper;
afterEach(() => {
  wrapper?.unmount();
  wrapper = null;
});

// Three appearances in the file, the second one the one opened.
const MARKS = [
  { start: 10, end: 14, label: 'Ann 0:10 - 0:14 90%' },
  { start: 2, end: 5, label: 'Ann 0:02 - 0:05 80%' },
  { start: 20, end: 22, label: 'Ann 0:20 - 0:22 70%' },
];

async function mountPlayer(props = {}, videoOptions = { duration: 30 }) {
  wrapper = mount(VideoPlayer, {
    props: {
      fileUuid: 'f-1',
      title: 'Ann - 0:10-0:14',
      startTime: 10,
      endTime: 14,
      marks: MARKS,
      ...props,
    },
    attachTo: document.body,
  });
  const video = wrapper.find('video');
  const state = fakeVideo(video.element, videoOptions);
  await video.trigger('loadedmetadata');
  return { video, state };
}

// Plays on to `time`, as the element reports it.
async function playTo(video, state, time) {
  state.currentTime = time;
  await video.trigger('timeupdate');
}

function key(name, { target = document.activeElement ?? document.body, ...rest } = {}) {
  const event = new KeyboardEvent('keydown', {
    key: name,
    bubbles: true,
    cancelable: true,
    ...rest,
  });
  target.dispatchEvent(event);
  return event;
}

const marks = () => wrapper.findAll('.span-marks .mark');
const status = () => wrapper.find('.marks-status').text();

describe('the player with marked spans', () => {
  it('marks every span under the video, in file order and to scale, the playing one current', async () => {
    const { video, state } = await mountPlayer();
    expect(wrapper.find('.span-marks').attributes()).toMatchObject({
      role: 'group',
      'aria-label': 'Appearances in this file',
    });
    expect(marks().map((m) => m.attributes('aria-label'))).toEqual([
      'Play Ann 0:02 - 0:05 80%',
      'Play Ann 0:10 - 0:14 90%',
      'Play Ann 0:20 - 0:22 70%',
    ]);
    await playTo(video, state, 11);
    expect(marks().map((m) => [m.element.style.left, m.element.style.width])).toEqual([
      ['6.667%', '10%'],
      ['33.333%', '13.333%'],
      ['66.667%', '6.667%'],
    ]);
    expect(marks().map((m) => m.attributes('aria-current'))).toEqual([undefined, 'true', undefined]);
    expect(status()).toBe('Appearance 2 of 3');
    await playTo(video, state, 16);
    expect(status()).toBe('3 appearances');
    expect(wrapper.find('.play-all').text()).toBe('Play all appearances');
  });

  it('names the marks of search hits as hits', async () => {
    await mountPlayer({ marksKind: 'hits', marks: MARKS.slice(0, 1) });
    expect(wrapper.find('.span-marks').attributes('aria-label')).toBe('Hits in this file');
    expect(status()).toBe('1 hit');
    expect(wrapper.find('.play-all').text()).toBe('Play all hits');
  });

  it('shows no marks when opened without any', async () => {
    await mountPlayer({ marks: [] });
    expect(wrapper.find('.span-marks').exists()).toBe(false);
    const down = key('PageDown');
    expect(down.defaultPrevented).toBe(false);
  });

  it.each([
    ['before the first span', 0, 'PageDown', 2],
    ['inside the opened span', 11, 'PageDown', 20],
    ['between spans', 16, 'PageDown', 20],
    ['inside the opened span, past its first second', 12, 'PageUp', 10],
    ['at the start of the opened span', 10, 'PageUp', 2],
    ['between spans', 16, 'PageUp', 10],
    ['after every span', 25, 'PageUp', 20],
  ])('from %s (%s s), %s plays from %s s', async (_, from, name, to) => {
    const { state } = await mountPlayer();
    state.currentTime = from;
    state.paused = true;
    expect(key(name).defaultPrevented).toBe(true);
    expect(state.currentTime).toBe(to);
    expect(state.paused).toBe(false);
  });

  it.each([
    ['after every span', 25, 'PageDown'],
    ['before every span', 1, 'PageUp'],
  ])('from %s, %s stays put', async (_, from, name) => {
    const { state } = await mountPlayer();
    state.currentTime = from;
    key(name);
    expect(state.currentTime).toBe(from);
  });

  it('plays a jumped-to span to its end and stops there', async () => {
    const { video, state } = await mountPlayer();
    state.currentTime = 16;
    key('PageDown');
    await playTo(video, state, 21.8);
    expect(state.paused).toBe(false);
    expect(status()).toBe('Appearance 3 of 3');
    await playTo(video, state, 22.1);
    expect(state.paused).toBe(true);
    // Played again, it goes on past the span.
    state.paused = false;
    await playTo(video, state, 23);
    expect(state.paused).toBe(false);
  });

  it('a mark plays its span when clicked', async () => {
    const { state } = await mountPlayer();
    await marks()[2].trigger('click');
    expect(state.currentTime).toBe(20);
    expect(state.paused).toBe(false);
  });

  it('plays all spans one after another, overlaps once, then stops', async () => {
    const overlapping = [...MARKS, { start: 12, end: 16, label: 'Ann 0:12 - 0:16 60%' }];
    const { video, state } = await mountPlayer({ marks: overlapping });
    await wrapper.find('.play-all').trigger('click');
    expect(state.currentTime).toBe(2);
    await playTo(video, state, 5);
    expect(state.currentTime).toBe(10);
    expect(state.paused).toBe(false);
    await playTo(video, state, 14);
    expect(state.paused).toBe(false);
    await playTo(video, state, 16);
    expect(state.currentTime).toBe(20);
    await playTo(video, state, 22);
    expect(state.paused).toBe(true);
  });

  it('stops following the spans once the user goes elsewhere', async () => {
    const { video, state } = await mountPlayer();
    await wrapper.find('.play-all').trigger('click');
    await playTo(video, state, 3);
    key('l');
    await playTo(video, state, 13);
    // 13 s is inside the next span, but the run was left: no jump, no stop.
    await playTo(video, state, 14.2);
    expect(state.currentTime).toBe(14.2);
    expect(state.paused).toBe(false);
  });

  it('offers to play again once the file has ended inside a span', async () => {
    const { video, state } = await mountPlayer({
      marks: [{ start: 20, end: 40, label: 'x' }],
    });
    await wrapper.find('.play-all').trigger('click');
    await playTo(video, state, 30);
    state.paused = true;
    await video.trigger('ended');
    expect(wrapper.findAll('.seg-btn')[1].text()).toBe('▶ Play');
  });

  it('keeps the segment buttons: they play the opened span to its end', async () => {
    const { video, state } = await mountPlayer();
    state.currentTime = 16;
    key('PageDown');
    const [toStart] = wrapper.findAll('.seg-btn');
    await toStart.trigger('click');
    expect(state.currentTime).toBe(10);
    await playTo(video, state, 14);
    expect(state.paused).toBe(true);
  });
});

describe('review keys in the player', () => {
  // The arrows leave the key's default to the browser.
  it.each([
    ['j', 12, 2, true],
    ['l', 12, 22, true],
    ['j', 4, 0, true],
    ['l', 25, 30, true],
    ['ArrowLeft', 12, 7, false],
    ['ArrowRight', 12, 17, false],
    ['ArrowLeft', 3, 0, false],
    ['ArrowRight', 28, 30, false],
    ['0', 12, 0, true],
    ['5', 12, 15, true],
    ['9', 12, 27, true],
  ])('%s from %s s goes to %s s', async (name, from, to, taken) => {
    const { state } = await mountPlayer();
    state.currentTime = from;
    expect(key(name).defaultPrevented).toBe(taken);
    expect(state.currentTime).toBeCloseTo(to, 6);
  });

  it('answers every key of the list it shows', async () => {
    const { state } = await mountPlayer();
    state.paused = true;
    const keys = REVIEW_KEYS.flatMap((row) => Object.keys(row.actions)).filter((name) => name !== 'Escape');
    expect(keys).toEqual(expect.arrayContaining([' ', 'k', 'ArrowLeft', 'PageDown', '0', '9']));
    for (const name of keys) {
      state.currentTime = 12;
      state.paused = true;
      expect(() => key(name), name).not.toThrow();
    }
    expect(wrapper.emitted('close')).toBeUndefined();
  });

  it.each([
    [' ', 'ctrlKey'],
    [' ', 'altKey'],
    ['ArrowLeft', 'altKey'],
    ['ArrowRight', 'ctrlKey'],
    ['ArrowRight', 'metaKey'],
  ])('%j with %s held leaves the player as it was', async (name, modifier) => {
    const { state } = await mountPlayer();
    state.currentTime = 12;
    state.paused = true;
    expect(key(name, { [modifier]: true }).defaultPrevented).toBe(false);
    expect([state.currentTime, state.paused]).toEqual([12, true]);
  });

  it.each([['ctrlKey'], ['shiftKey'], ['metaKey']])('Escape with %s held still closes the player', async (modifier) => {
    await mountPlayer();
    key('Escape', { [modifier]: true });
    expect(wrapper.emitted('close')).toHaveLength(1);
  });

  it('jumps by tenths of what is seekable', async () => {
    const { video, state } = await mountPlayer();
    Object.defineProperty(video.element, 'seekable', {
      configurable: true,
      value: { length: 1, start: () => 10, end: () => 20 },
    });
    key('3');
    expect(state.currentTime).toBe(13);
  });

  it('K plays and pauses', async () => {
    const { state } = await mountPlayer();
    key('k');
    expect(state.paused).toBe(true);
    key('K');
    expect(state.paused).toBe(false);
  });

  it('steps a frame at 25 fps while paused, and not while playing', async () => {
    const { state } = await mountPlayer();
    state.currentTime = 12;
    expect(key('.').defaultPrevented).toBe(false);
    expect(state.currentTime).toBe(12);
    state.paused = true;
    key('.');
    expect(state.currentTime).toBeCloseTo(12.04, 6);
    key(',');
    key(',');
    expect(state.currentTime).toBeCloseTo(11.96, 6);
  });

  it("steps a frame at the rate the video's frames come at", async () => {
    let onFrame;
    const requestVideoFrameCallback = vi.fn((callback) => {
      onFrame = callback;
      return 7;
    });
    const cancelVideoFrameCallback = vi.fn();
    Object.assign(HTMLVideoElement.prototype, {
      requestVideoFrameCallback,
      cancelVideoFrameCallback,
    });
    try {
      const { state } = await mountPlayer();
      for (let frame = 0; frame < 10; frame += 1) onFrame(0, { mediaTime: 10 + frame / 50, presentedFrames: frame });
      state.paused = true;
      state.currentTime = 12;
      key('.');
      expect(state.currentTime).toBeCloseTo(12.02, 6);
      wrapper.unmount();
      wrapper = null;
      expect(cancelVideoFrameCallback).toHaveBeenCalledWith(7);
    } finally {
      delete HTMLVideoElement.prototype.requestVideoFrameCallback;
      delete HTMLVideoElement.prototype.cancelVideoFrameCallback;
    }
  });

  it('steps the speed from 0.5x to 2x and says so', async () => {
    const { video } = await mountPlayer();
    const rates = [];
    for (const name of ['>', '>', '>', '>', '>']) {
      key(name);
      rates.push(video.element.playbackRate);
    }
    for (const name of ['<', '<', '<', '<', '<', '<', '<', '<']) {
      key(name);
      rates.push(video.element.playbackRate);
    }
    expect(rates).toEqual([1.25, 1.5, 1.75, 2, 2, 1.75, 1.5, 1.25, 1, 0.75, 0.5, 0.5, 0.5]);
    await wrapper.vm.$nextTick();
    expect(wrapper.find('.playback-note').text()).toBe('Speed 0.5×');
    key('m');
    await wrapper.vm.$nextTick();
    expect(video.element.muted).toBe(true);
    expect(wrapper.find('.playback-note').text()).toBe('Speed 0.5× · Muted');
    key('M');
    expect(video.element.muted).toBe(false);
  });

  it('F puts the video in full screen and takes it out', async () => {
    const { video } = await mountPlayer();
    const requestFullscreen = vi.fn(() => Promise.resolve());
    video.element.requestFullscreen = requestFullscreen;
    key('f');
    expect(requestFullscreen).toHaveBeenCalledTimes(1);
    const exitFullscreen = vi.fn(() => Promise.reject(new Error('not allowed')));
    Object.defineProperty(document, 'fullscreenElement', {
      configurable: true,
      value: video.element,
    });
    document.exitFullscreen = exitFullscreen;
    try {
      key('F');
      expect(exitFullscreen).toHaveBeenCalledTimes(1);
      // Escape leaves full screen to the web view, and the player open.
      key('Escape');
      expect(wrapper.emitted('close')).toBeUndefined();
    } finally {
      delete document.fullscreenElement;
      delete document.exitFullscreen;
    }
  });

  it('? shows and hides the list of keys; Escape closes the list before the player', async () => {
    await mountPlayer();
    const button = wrapper.find('.keys-btn');
    expect(button.attributes('aria-expanded')).toBe('false');
    key('?');
    await wrapper.vm.$nextTick();
    const list = wrapper.find('.player-keys');
    expect(button.attributes('aria-expanded')).toBe('true');
    expect(button.attributes('aria-controls')).toBe(list.attributes('id'));
    expect(list.findAll('dt').map((d) => d.text())).toContain('Page Up / Page Down');
    key('Escape');
    await wrapper.vm.$nextTick();
    expect(wrapper.find('.player-keys').exists()).toBe(false);
    expect(wrapper.emitted('close')).toBeUndefined();
    await button.trigger('click');
    expect(wrapper.find('.player-keys').exists()).toBe(true);
    await wrapper.find('.keys-close').trigger('click');
    expect(wrapper.find('.player-keys').exists()).toBe(false);
    key('Escape');
    expect(wrapper.emitted('close')).toHaveLength(1);
  });

  it('lists no span keys without marks', async () => {
    await mountPlayer({ marks: [] });
    await wrapper.find('.keys-btn').trigger('click');
    expect(wrapper.findAll('.player-keys dt').map((d) => d.text())).not.toContain('Page Up / Page Down');
  });

  it('does nothing while a text field has focus, nor with Ctrl, Alt or Meta', async () => {
    const { video, state } = await mountPlayer();
    const field = document.createElement('input');
    wrapper.find('.video-player-box').element.append(field);
    state.currentTime = 12;
    state.paused = true;
    for (const name of ['j', 'k', 'l', '5', ',', '.', '<', '>', 'm', 'f', '?', 'PageDown', 'PageUp']) {
      expect(key(name, { target: field }).defaultPrevented).toBe(false);
    }
    for (const modifier of ['ctrlKey', 'altKey', 'metaKey']) key('m', { [modifier]: true });
    expect(state.currentTime).toBe(12);
    expect(state.paused).toBe(true);
    expect(video.element.playbackRate).toBe(1);
    expect(video.element.muted).toBe(false);
    expect(wrapper.find('.player-keys').exists()).toBe(false);
  });
});
