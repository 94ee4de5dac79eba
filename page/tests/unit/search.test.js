import { afterEach, describe, expect, it, vi } from 'vitest';
import { flushPromises, mount } from '@vue/test-utils';
import SearchView from '../../src/views/SearchView.vue';
import VideoPlayer from '../../src/components/VideoPlayer.vue';
import { invoke } from '../../src/host.js';
import { deferred, SETTINGS } from './support.js';

vi.mock('../../src/host.js', () => ({ invoke: vi.fn(), serverSettings: () => SETTINGS }));

const hit = (over = {}) => ({
  file_uuid: 'f-1',
  start_time: 65,
  end_time: 130,
  summary: 'A dog runs',
  similarity: 0.876,
  file_name: 'dog.mp4',
  ...over,
});

let wrapper;
afterEach(() => {
  wrapper?.unmount();
  invoke.mockReset();
});

async function search(text) {
  await wrapper.find('input').setValue(text);
  await wrapper.find('.search-bar button').trigger('click');
  await flushPromises();
}

describe('SearchView', () => {
  it('starts empty with the Search button disabled and Enter inert', async () => {
    wrapper = mount(SearchView);
    expect(wrapper.find('.results').exists()).toBe(false);
    expect(wrapper.find('.no-results').exists()).toBe(false);
    expect(wrapper.find('.search-bar button').attributes('disabled')).toBeDefined();
    await wrapper.find('input').trigger('keyup', { key: 'Enter' });
    expect(invoke).not.toHaveBeenCalled();
  });

  it('sends the text untrimmed with limit 20, whatever mode is picked', async () => {
    invoke.mockResolvedValue([]);
    wrapper = mount(SearchView);
    const modes = wrapper.findAll('.mode-btn');
    expect(modes.map((b) => b.text())).toEqual(['Keyword', 'Semantic', 'Agent']);
    expect(modes[1].classes()).toContain('active');
    await modes[2].trigger('click');
    expect(modes[2].classes()).toContain('active');
    expect(modes[1].classes()).not.toContain('active');

    await wrapper.find('input').setValue('   ');
    await wrapper.find('input').trigger('keyup', { key: 'Enter' });
    await flushPromises();
    expect(invoke).toHaveBeenCalledWith('search_llm_smart', { query: '   ', limit: 20 });
    expect(wrapper.find('.no-results').text()).toBe('No results found');
  });

  it('keeps the input and button usable while searching, with the old cards on screen', async () => {
    invoke.mockResolvedValueOnce([hit()]);
    wrapper = mount(SearchView, { attachTo: document.body });
    await search('dog');
    const pending = deferred();
    invoke.mockReturnValueOnce(pending.promise);
    const input = wrapper.find('input');
    input.element.focus();
    await input.trigger('keyup', { key: 'Enter' });
    const button = wrapper.find('.search-bar button');
    expect(button.text()).toBe('Searching...');
    expect(button.attributes('disabled')).toBeUndefined();
    expect(input.attributes('disabled')).toBeUndefined();
    expect(document.activeElement).toBe(input.element);
    expect(wrapper.findAll('.result-card')).toHaveLength(1);
    pending.resolve([]);
    await flushPromises();
    expect(button.text()).toBe('Search');
    expect(wrapper.find('.no-results').exists()).toBe(true);
    expect(document.activeElement).toBe(input.element);
  });

  it('renders a hit, read as what it is about before when and how well it matches', async () => {
    invoke.mockResolvedValueOnce([hit({ file_name: null })]);
    wrapper = mount(SearchView);
    await search('dog');
    const card = wrapper.find('.result-card');
    expect(card.find('.score').text()).toBe('88%');
    expect(card.find('.time').text()).toBe('1:05 - 2:10');
    expect(card.find('.summary').text()).toBe('A dog runs');
    expect(card.find('.file-name').text()).toBe('');
    expect(card.find('.play-icon').text()).toBe('▶');
    // The card is named by its content, in the order it is read.
    expect(card.attributes('aria-label')).toBeUndefined();
    const read = [...card.element.querySelectorAll('.summary, .file-name, .time, .score')].map((e) => e.className);
    expect(read).toEqual(['summary', 'file-name', 'time', 'score']);
  });

  // The count is said in a status line of its own for each search that lands,
  // so that it is heard again when the same number comes back.
  it.each([
    ['two hits', () => Promise.resolve([hit(), hit()]), '2 results'],
    ['one hit', () => Promise.resolve([hit()]), '1 result'],
    ['no hits', () => Promise.resolve([]), null],
    ['a failure', () => Promise.reject('Request failed: refused'), null],
  ])('a search with %s says how many it found', async (_, reply, said) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    wrapper = mount(SearchView);
    const status = () => wrapper.find('[role="status"]');
    for (let round = 0; round < 2; round += 1) {
      const before = status().exists() ? status().element : null;
      const pending = deferred();
      invoke.mockReturnValueOnce(pending.promise);
      await wrapper.find('input').setValue('dog');
      await wrapper.find('.search-bar button').trigger('click');
      expect(status().exists()).toBe(false);
      reply().then(pending.resolve, pending.reject);
      await flushPromises();
      expect(status().exists() ? status().text() : null).toBe(said);
      if (said) expect(status().element).not.toBe(before);
    }
  });

  // A failure is said where "No results found" would stand; earlier hits stay
  // on screen below it, and the next search that succeeds clears it.
  it.each([
    ['after hits', [hit()], 'Request failed: connection refused', 1],
    ['with nothing on screen', null, 'Host bridge is not available', 0],
    ['after a refusal', null, 'Request failed: the server answered 401 Unauthorized: invalid api_key', 0],
  ])('a failure %s is shown, not taken for an empty result', async (_, earlier, reason, cards) => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    wrapper = mount(SearchView);
    if (earlier) {
      invoke.mockResolvedValueOnce(earlier);
      await search('dog');
    }
    invoke.mockRejectedValueOnce(reason);
    await search('cat');
    expect(errors).toHaveBeenCalledWith('Search failed:', reason);
    expect(wrapper.findAll('.result-card')).toHaveLength(cards);
    expect(wrapper.find('.no-results').text()).toBe(`Search failed: ${reason}`);
    expect(wrapper.find('.no-results').attributes('aria-live')).toBe('polite');

    invoke.mockResolvedValueOnce([]);
    await search('bird');
    expect(wrapper.findAll('.result-card')).toHaveLength(0);
    expect(wrapper.find('.no-results').text()).toBe('No results found');
  });

  it('a failed Error shows its message, and hides while the next search runs', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    wrapper = mount(SearchView);
    invoke.mockRejectedValueOnce(new Error('boom'));
    await search('cat');
    expect(wrapper.find('.no-results').text()).toBe('Search failed: boom');
    invoke.mockReturnValueOnce(deferred().promise);
    await wrapper.find('.search-bar button').trigger('click');
    expect(wrapper.find('.no-results').exists()).toBe(false);
  });

  it.each([
    ['Enter', 'Enter'],
    ['Space', ' '],
  ])('%s on a focused hit plays it like a click', async (_, key) => {
    invoke.mockResolvedValueOnce([hit(), hit({ summary: 'Second' })]);
    wrapper = mount(SearchView);
    await search('dog');
    const card = wrapper.findAll('.result-card')[1];
    expect(card.attributes()).toMatchObject({ tabindex: '0', role: 'button' });
    expect(card.find('.play-icon').attributes('aria-hidden')).toBe('true');
    await card.trigger('keydown', { key });
    expect(wrapper.findComponent(VideoPlayer).props('title')).toBe('Second');
  });

  it.each([
    [hit(), 'A dog runs'],
    [hit({ summary: 'x'.repeat(100) }), 'x'.repeat(60)],
    [hit({ summary: '', file_name: null }), 'Video'],
  ])('plays a hit with its span and title %#', async (result, title) => {
    invoke.mockResolvedValueOnce([result]);
    wrapper = mount(SearchView);
    await search('dog');
    await wrapper.find('.result-card').trigger('click');
    expect(wrapper.findComponent(VideoPlayer).props()).toMatchObject({
      fileUuid: 'f-1',
      startTime: 65,
      endTime: 130,
      title,
    });
    wrapper.findComponent(VideoPlayer).vm.$emit('close');
    await flushPromises();
    expect(wrapper.findComponent(VideoPlayer).exists()).toBe(false);
  });
});
