import { afterEach, describe, expect, it, vi } from 'vitest';
import { flushPromises, mount } from '@vue/test-utils';
import LibraryView from '../../src/views/LibraryView.vue';
import { invoke } from '../../src/host.js';
import { i18n } from '../../src/i18n/index.js';
import { SETTINGS } from './support.js';

vi.mock('../../src/host.js', async () => {
  const { streamedByInvoke } = await import('./support.js');
  const invoke = vi.fn();
  return { invoke, streamInvoke: streamedByInvoke(invoke), serverSettings: () => SETTINGS };
});

const file = (file_uuid, file_name, modified_time) => ({
  file_uuid,
  file_name,
  file_size: 1000,
  modified_time,
  is_registered: false,
});
// Two in March 2019 (one by its own zone's date, which is April in UTC), one
// in February, and two without a date.
const FILES = [
  file('m1', 'beach.mp4', '2019-03-31T23:30:00-05:00'),
  file('m2', 'cat.png', '2019-03-02T10:00:00Z'),
  file('f1', 'dog.mp4', '2019-02-10T10:00:00Z'),
  file('n1', 'notes.pdf', ''),
  file('n2', 'odd.mov', 'garbage'),
];

let wrapper;
afterEach(() => {
  wrapper?.unmount();
  invoke.mockReset();
  i18n.global.locale.value = 'en';
});

async function mountLoaded() {
  invoke.mockResolvedValue(FILES);
  wrapper = mount(LibraryView, { attachTo: document.body });
  await flushPromises();
}
const heads = () => wrapper.findAll('.mp-section-head h3').map((h) => h.text());
const rail = () => wrapper.find('.mp-rail');
const sortBy = async (value) => {
  await wrapper.find(`input[name="mp-sort"][value="${value}"]`).setValue(true);
  await flushPromises();
};

describe('the Library by month', () => {
  it('heads each month of the time sorts, "No date" where the sort puts it, counts after the filters', async () => {
    await mountLoaded();
    expect(heads()).toEqual(['March 2019 · 2 files', 'February 2019 · 1 file', 'No date · 2 files']);
    await sortBy('time_asc');
    expect(heads()).toEqual(['No date · 2 files', 'February 2019 · 1 file', 'March 2019 · 2 files']);
    await wrapper.find('input[name="mp-display-filter"][value="video"]').setValue(true);
    await flushPromises();
    expect(heads()).toEqual(['No date · 1 file', 'February 2019 · 1 file', 'March 2019 · 1 file']);
  });

  it('names months in the language of the page', async () => {
    i18n.global.locale.value = 'zh-TW';
    await mountLoaded();
    expect(heads()[0]).toBe('2019年3月 · 2 個檔案');
    expect(rail().attributes('aria-valuetext')).toBe('2019年3月');
  });

  it('has a rail that is a slider, moved by keys; letters in the name sorts, none by size', async () => {
    await mountLoaded();
    const scrolled = vi.spyOn(window, 'scrollTo').mockImplementation(() => {});
    expect(rail().attributes()).toMatchObject({
      role: 'slider',
      'aria-label': 'Timeline',
      'aria-valuemin': '0',
      'aria-valuemax': '2',
      'aria-valuenow': '0',
      'aria-valuetext': 'March 2019',
    });
    await rail().trigger('keydown', { key: 'End' });
    expect(scrolled).toHaveBeenCalledTimes(1);
    await rail().trigger('keydown', { key: 'Tab' });
    expect(scrolled).toHaveBeenCalledTimes(1);

    await sortBy('name_asc');
    expect(heads()).toEqual([]);
    expect(rail().attributes('aria-label')).toBe('Names by first letter');
    expect(rail().attributes('aria-valuetext')).toBe('B');
    expect(rail().attributes('aria-valuemax')).toBe('4');
    await sortBy('size_desc');
    expect(rail().exists()).toBe(false);
    scrolled.mockRestore();
  });
});
