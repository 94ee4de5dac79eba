import { afterEach, describe, expect, it, vi } from 'vitest';
import { flushPromises, mount } from '@vue/test-utils';
import { createMemoryHistory } from 'vue-router';
import App from '../../src/App.vue';
import { createAppRouter } from '../../src/router.js';
import { standInHost } from './support.js';
import { i18n } from '../../src/i18n/index.js';

let wrapper;
afterEach(() => {
  wrapper?.unmount();
  delete globalThis.__HOST_INTERNALS__;
});

// A host that knows only the view commands, as one that predates the
// connection commands: the shell works as it always has.
async function mountAt(path, answers = {}) {
  const invoke = standInHost(answers);
  const router = createAppRouter(createMemoryHistory());
  router.push(path);
  await router.isReady();
  wrapper = mount(App, { global: { plugins: [router] } });
  await flushPromises();
  return { router, invoke };
}

const activeLinks = () => wrapper.findAll('a.gs-nav-item.active').map((a) => a.text());

describe('App shell', () => {
  it('redirects / to the Search view with its link active', async () => {
    const { router } = await mountAt('/');
    expect(router.currentRoute.value.fullPath).toBe('/search');
    expect(activeLinks()).toEqual(['Search']);
    expect(wrapper.find('.search-view').exists()).toBe(true);
    const links = wrapper.findAll('a.gs-nav-item');
    expect(
      links.map((a) => [a.attributes('href'), a.find('img.gs-nav-icon').attributes('src'), a.find('span').text()]),
    ).toEqual([
      ['/search', '/icons/Search.png', 'Search'],
      ['/library', '/icons/Library.png', 'Library'],
      ['/people', '/icons/People.png', 'People'],
    ]);
    // The mount point in index.html is the one element with id "app".
    expect(wrapper.find('.kv-app').attributes()).toMatchObject({ 'data-current-login': 'guest' });
    expect(wrapper.find('.kv-app').attributes('id')).toBeUndefined();
    // No choice kept yet: the look follows the desktop.
    expect(wrapper.findAll('.gs-theme-btn').map((b) => [b.text(), b.classes('active')])).toEqual([
      ['☀️', false],
      ['🌙', false],
      ['🌗', true],
    ]);
    expect(wrapper.find('.gs-connection').text()).toBe('Not connected');
  });

  it('leaves the content empty and no link active on an unknown path', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    await mountAt('/nowhere');
    expect(wrapper.find('.kv-content').element.children).toHaveLength(0);
    expect(activeLinks()).toEqual([]);
  });

  it('builds a view anew on every entry', async () => {
    const { router, invoke } = await mountAt('/library', {
      get_files: [{ file_uuid: 'x', file_name: 'a.mp4', file_size: 0, modified_time: '', is_registered: false }],
    });
    await wrapper.find('.mp-search').setValue('zzz');
    await router.push('/search');
    await router.push('/library');
    await flushPromises();
    expect(invoke.mock.calls.filter(([name]) => name === 'get_files')).toHaveLength(2);
    expect(wrapper.find('.mp-search').element.value).toBe('');
    expect(wrapper.findAll('.mp-file-card')).toHaveLength(1);
    expect(activeLinks()).toEqual(['Library']);
  });
});

describe('the cards drawn ahead of the first opening', () => {
  it('lays out a card of each kind out of sight once the first frame is drawn, and leaves nothing behind', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'requestAnimationFrame'] });
    // What was in the document when the cards were laid out.
    let laidOut = [];
    const measure = vi.spyOn(Element.prototype, 'getBoundingClientRect').mockImplementation(function box() {
      if (this.matches?.('.kv-warm-cards')) {
        laidOut = [...this.querySelectorAll('.mp-file-card')].map((card) => ({
          hidden: card.closest('[aria-hidden="true"]')?.hasAttribute('inert') === true,
          play: !!card.querySelector('.mp-play-btn'),
          doc: !!card.querySelector('.mp-doc-thumb'),
        }));
      }
      return new DOMRect();
    });
    try {
      await mountAt('/search');
      expect(laidOut).toHaveLength(0);
      vi.advanceTimersToNextFrame();
      vi.runOnlyPendingTimers();
      await flushPromises();
      expect(laidOut).toHaveLength(3);
      expect(laidOut.every((card) => card.hidden)).toBe(true);
      expect(laidOut.map((card) => card.play)).toContain(true);
      expect(laidOut.map((card) => card.doc)).toContain(true);
      expect(wrapper.find('.kv-warm-cards').exists()).toBe(false);
      // The page's languages are still its own: a change of language still
      // reaches the shell after the cards are gone.
      i18n.global.locale.value = 'zh-TW';
      await flushPromises();
      expect(wrapper.find('a.gs-nav-item[href="/library"]').text()).not.toBe('Library');
    } finally {
      i18n.global.locale.value = 'en';
      measure.mockRestore();
      vi.useRealTimers();
    }
  });
});
