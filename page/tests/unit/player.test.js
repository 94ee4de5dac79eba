import { afterEach, describe, expect, it, vi } from 'vitest';
import { mount } from '@vue/test-utils';
import VideoPlayer from '../../src/components/VideoPlayer.vue';
import { fakeVideo, SETTINGS } from './support.js';

vi.mock('../../src/host.js', () => ({ invoke: vi.fn(), serverSettings: () => SETTINGS }));

let wrapper;
afterEach(() => wrapper?.unmount());

function mountPlayer(props, videoOptions) {
  wrapper = mount(VideoPlayer, { props: { fileUuid: 'f-1', title: 'Clip', ...props }, attachTo: document.body });
  const video = wrapper.find('video');
  const state = fakeVideo(video.element, videoOptions);
  return { video, state };
}

const key = (name) => {
  const event = new KeyboardEvent('keydown', { key: name, cancelable: true });
  document.dispatchEvent(event);
  return event;
};

const buttons = () => wrapper.findAll('.seg-btn').map((b) => b.text());

describe('VideoPlayer', () => {
  it('streams the segment and shows its range and controls', () => {
    mountPlayer({ startTime: 0, endTime: 99999 });
    expect(wrapper.find('source').attributes('src')).toBe(
      'http://127.0.0.1:3002/api/v1/file/f-1/video?api_key=abcde_key&start_time=0&end_time=99999',
    );
    expect(wrapper.find('source').attributes('type')).toBe('video/mp4');
    expect(wrapper.find('.range').text()).toBe('(0:00 - 1666:39)');
    expect(buttons()).toEqual(['⏮ Jump to start', '▶ Play', 'Jump to end ⏭']);
    expect(wrapper.find('h3').text()).toBe('Clip');
    // The video is named by the title it plays.
    expect(document.getElementById(wrapper.find('video').attributes('aria-labelledby')).textContent).toBe('Clip');
  });

  it('without a segment plays the whole file and never seeks or stops', async () => {
    const { video, state } = mountPlayer({});
    expect(wrapper.find('source').attributes('src')).toContain('start_time=0&end_time=99999');
    expect(wrapper.find('.range').exists()).toBe(false);
    expect(wrapper.find('.segment-controls').exists()).toBe(false);
    state.currentTime = 3;
    await video.trigger('loadedmetadata');
    // Played where it stands: the element itself neither autoplays nor
    // preloads the whole file.
    expect(state.currentTime).toBe(3);
    expect(video.element.play).toHaveBeenCalledTimes(1);
    expect(video.attributes('preload')).toBe('metadata');
    expect(video.attributes('autoplay')).toBeUndefined();
    state.paused = false;
    state.currentTime = 100000;
    await video.trigger('timeupdate');
    expect(video.element.pause).not.toHaveBeenCalled();
  });

  it('seeks to the start on load and stops at the end of the segment', async () => {
    const { video, state } = mountPlayer({ startTime: 0, endTime: 20 }, { duration: 120 });
    await video.trigger('loadedmetadata');
    expect(state.currentTime).toBe(0);
    expect(state.paused).toBe(false);
    expect(buttons()[1]).toBe('⏸ Pause');

    state.currentTime = 19.5;
    await video.trigger('timeupdate');
    expect(wrapper.findAll('.time-display span').map((s) => s.text())).toEqual(['0:19', '/', '2:00', '(0:00 - 0:20)']);
    expect(state.paused).toBe(false);

    state.currentTime = 20;
    await video.trigger('timeupdate');
    expect(state.paused).toBe(true);
    expect(buttons()[1]).toBe('▶ Play');
  });

  it('the toggle follows the element, whatever plays or pauses it', async () => {
    const { video, state } = mountPlayer({ startTime: 0, endTime: 20 }, { duration: 120 });
    await video.trigger('loadedmetadata');
    expect(buttons()[1]).toBe('⏸ Pause');
    // The element's own controls, or the desktop's media keys.
    state.paused = true;
    await video.trigger('pause');
    expect(buttons()[1]).toBe('▶ Play');
    state.paused = false;
    await video.trigger('play');
    expect(buttons()[1]).toBe('⏸ Pause');
    await video.trigger('ended');
    expect(buttons()[1]).toBe('▶ Play');
    // Started again from the controls after the file ran out.
    await video.trigger('playing');
    expect(buttons()[1]).toBe('⏸ Pause');
    // The toggle acts on what the element says, and its label follows.
    await wrapper.findAll('.seg-btn')[1].trigger('click');
    expect(state.paused).toBe(true);
    expect(buttons()[1]).toBe('▶ Play');
  });

  it('jump buttons seek and play; jump to end lands one second early', async () => {
    const { state } = mountPlayer({ startTime: 10, endTime: 30 });
    const [toStart, , toEnd] = wrapper.findAll('.seg-btn');
    await toEnd.trigger('click');
    expect(state.currentTime).toBe(29);
    expect(state.paused).toBe(false);
    state.paused = true;
    await toStart.trigger('click');
    expect(state.currentTime).toBe(10);
    expect(buttons()[1]).toBe('⏸ Pause');
  });

  it('toggle follows the element, not its own flag', async () => {
    const { state } = mountPlayer({ startTime: 0, endTime: 30 });
    state.paused = false; // started by the element's own controls
    await wrapper.findAll('.seg-btn')[1].trigger('click');
    expect(state.paused).toBe(true);
    expect(buttons()[1]).toBe('▶ Play');
  });

  it('handles keys across the document while open', async () => {
    const { video, state } = mountPlayer({ startTime: 0, endTime: 100 }, { duration: 60 });
    const space = key(' ');
    expect(space.defaultPrevented).toBe(true);
    expect(state.paused).toBe(false);

    state.currentTime = 3;
    expect(key('ArrowLeft').defaultPrevented).toBe(false);
    expect(state.currentTime).toBe(0);

    key('ArrowRight'); // no time update yet, so the recorded duration is 0
    expect(state.currentTime).toBe(0);
    state.currentTime = 58;
    await video.trigger('timeupdate');
    key('ArrowRight');
    expect(state.currentTime).toBe(60);

    key('Escape');
    await wrapper.vm.$nextTick();
    expect(wrapper.emitted('close')).toHaveLength(1);
    expect(wrapper.find('.video-player-modal').exists()).toBe(false);

    state.currentTime = 30;
    key('ArrowLeft');
    key('Escape');
    expect(state.currentTime).toBe(30);
    expect(wrapper.emitted('close')).toHaveLength(1);
  });

  it.each([
    ['the close button', () => wrapper.find('.close-btn').trigger('click'), 1],
    ['the backdrop', () => wrapper.find('.video-player-modal').trigger('click'), 1],
    ['inside the box', () => wrapper.find('.video-player-box').trigger('click'), 0],
  ])('a click on %s closes it %d time(s)', async (_, click, times) => {
    mountPlayer({});
    await click();
    expect(wrapper.emitted('close') ?? []).toHaveLength(times);
  });

  it.each([
    ['closed', () => wrapper.find('.close-btn').trigger('click')],
    [
      'unmounted by its view',
      () => {
        wrapper.unmount();
        wrapper = null;
      },
    ],
  ])('lets go of the stream once %s', async (_, end) => {
    const { video, state } = mountPlayer({ startTime: 0, endTime: 10 });
    const source = video.element.querySelector('source');
    state.paused = false;
    await end();
    expect(state.paused).toBe(true);
    expect(source.hasAttribute('src')).toBe(false);
    expect(video.element.hasAttribute('src')).toBe(false);
    expect(video.element.load).toHaveBeenCalledTimes(1);
  });

  it('stops listening once unmounted', () => {
    const { state } = mountPlayer({ startTime: 0, endTime: 10 });
    wrapper.unmount();
    wrapper = null;
    const space = key(' ');
    expect(space.defaultPrevented).toBe(false);
    expect(state.paused).toBe(true);
  });

  it('is a labelled modal dialog that holds focus and hands it back to its opener', async () => {
    const opener = document.createElement('button');
    document.body.append(opener);
    opener.focus();
    mountPlayer({ startTime: 5, endTime: 9, title: 'Harbour at dawn' });
    const dialog = wrapper.find('.video-player-modal');
    expect(dialog.attributes()).toMatchObject({ role: 'dialog', 'aria-modal': 'true' });
    expect(document.getElementById(dialog.attributes('aria-labelledby')).textContent).toBe('Harbour at dawn');
    const close = wrapper.find('.close-btn').element;
    expect(close.getAttribute('aria-label')).toBe('Close player');
    expect(document.activeElement).toBe(close);

    const last = wrapper.findAll('.seg-btn').at(-1).element;
    const tab = (shiftKey) => {
      const event = new KeyboardEvent('keydown', { key: 'Tab', shiftKey, bubbles: true, cancelable: true });
      document.activeElement.dispatchEvent(event);
      return event.defaultPrevented;
    };
    expect(tab(true)).toBe(true);
    expect(document.activeElement).toBe(last);
    expect(tab(false)).toBe(true);
    expect(document.activeElement).toBe(close);
    wrapper.find('video').element.focus();
    expect(tab(false)).toBe(false); // inside, the browser moves on by itself
    opener.focus();
    expect(document.activeElement).toBe(close);

    key('Escape');
    await wrapper.vm.$nextTick();
    expect(document.activeElement).toBe(opener);
    opener.remove();
  });
});
