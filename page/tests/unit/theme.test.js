import { afterEach, describe, expect, it, vi } from 'vitest';
import { flushPromises, mount } from '@vue/test-utils';
import { createMemoryHistory } from 'vue-router';
import App from '../../src/App.vue';
import { i18n } from '../../src/i18n/index.js';
import { createAppRouter } from '../../src/router.js';
import { parseDesktop, parseTheme, shownTheme, themeAfterKey, themeButtons } from '../../src/lib/theme.js';
import { standInHost } from './support.js';

describe('the look shown', () => {
  it.each([
    ['light', 'light', 'light'],
    ['light', 'dark', 'light'],
    ['light', 'unknown', 'light'],
    ['dark', 'light', 'dark'],
    ['dark', 'dark', 'dark'],
    ['dark', 'unknown', 'dark'],
    ['system', 'light', 'light'],
    ['system', 'dark', 'dark'],
    ['system', 'unknown', 'light'],
    // What the host could hand over by mistake reads as the defaults.
    [undefined, 'dark', 'dark'],
    ['system', 'Dark', 'light'],
  ])('%s on a desktop that prefers %s shows %s', (theme, desktop, shown) => {
    expect(shownTheme(theme, desktop)).toBe(shown);
  });

  it.each([
    ['light', 'light'],
    ['dark', 'dark'],
    ['system', 'system'],
    [undefined, 'system'],
    [null, 'system'],
    ['', 'system'],
    ['Dark', 'system'],
    ['sepia', 'system'],
    [2, 'system'],
  ])('the stored value %j is the choice %s', (stored, theme) => {
    expect(parseTheme(stored)).toBe(theme);
  });

  it('reads the desktop as light, dark or unknown', () => {
    expect(['light', 'dark', 'no-preference', undefined, 1].map(parseDesktop)).toEqual([
      'light',
      'dark',
      'unknown',
      'unknown',
      'unknown',
    ]);
  });

  it.each([
    ['light', [true, false, false]],
    ['dark', [false, true, false]],
    ['system', [false, false, true]],
    ['sepia', [false, false, true]],
  ])('with %s exactly one button is checked', (theme, checked) => {
    const buttons = themeButtons(theme);
    expect(buttons.map((b) => b.icon)).toEqual(['☀️', '🌙', '🌗']);
    expect(buttons.map((b) => b.checked)).toEqual(checked);
  });

  it('moves along the group with the arrow keys, round the ends', () => {
    expect(
      ['ArrowRight', 'ArrowDown', 'ArrowLeft', 'ArrowUp', 'Home', 'End', 'Enter'].map((k) => themeAfterKey('light', k)),
    ).toEqual(['dark', 'dark', 'system', 'system', 'light', 'system', null]);
    expect(themeAfterKey('system', 'ArrowRight')).toBe('light');
  });
});

describe('the theme buttons', () => {
  let wrapper;
  afterEach(() => {
    wrapper?.unmount();
    delete globalThis.__HOST_INTERNALS__;
    delete globalThis.__KESTROVA_APPEARANCE__;
    delete document.documentElement.dataset.theme;
    i18n.global.locale.value = 'en';
  });

  async function mountWith(appearance, answers = { set_theme: null }) {
    if (appearance) globalThis.__KESTROVA_APPEARANCE__ = Object.freeze(appearance);
    const invoke = standInHost(answers);
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const router = createAppRouter(createMemoryHistory());
    router.push('/nowhere');
    await router.isReady();
    wrapper = mount(App, { global: { plugins: [router] }, attachTo: document.body });
    await flushPromises();
    return invoke;
  }

  const look = () => document.documentElement.dataset.theme;
  const checked = () =>
    wrapper.findAll('.gs-theme-btn').map((b) => [b.text(), b.attributes('aria-checked'), b.classes('active')]);

  it('are one radio group named "Theme", each button named and its state exposed', async () => {
    await mountWith({ theme: 'dark', desktop: 'light' });
    const group = wrapper.find('.gs-theme-switcher');
    expect(group.attributes()).toMatchObject({ role: 'radiogroup', 'aria-label': 'Theme' });
    const buttons = wrapper.findAll('.gs-theme-btn');
    expect(buttons.map((b) => [b.attributes('role'), b.attributes('aria-label'), b.attributes('tabindex')])).toEqual([
      ['radio', 'Light', '-1'],
      ['radio', 'Dark', '0'],
      ['radio', 'Follow the desktop', '-1'],
    ]);
    expect(checked()).toEqual([
      ['☀️', 'false', false],
      ['🌙', 'true', true],
      ['🌗', 'false', false],
    ]);
    i18n.global.locale.value = 'zh-TW';
    await flushPromises();
    expect(group.attributes('aria-label')).toBe('主題');
    expect(buttons.map((b) => b.attributes('aria-label'))).toEqual(['淺色', '深色', '跟隨桌面']);
  });

  it('start following the desktop, and follow its change live', async () => {
    await mountWith({ theme: 'system', desktop: 'dark' });
    expect(look()).toBe('dark');
    expect(checked().map(([, state]) => state)).toEqual(['false', 'false', 'true']);
    window.dispatchEvent(new CustomEvent('kestrova:appearance', { detail: { desktop: 'light' } }));
    expect(look()).toBe('light');
    window.dispatchEvent(new CustomEvent('kestrova:appearance', { detail: { desktop: 'dark' } }));
    expect(look()).toBe('dark');
  });

  it('follow the desktop on a first start, when the host holds no choice', async () => {
    await mountWith({ desktop: 'light' });
    expect(look()).toBe('light');
    expect(checked().map(([, , active]) => active)).toEqual([false, false, true]);
  });

  it('show a choice at once and hand it to the host to keep', async () => {
    const invoke = await mountWith({ theme: 'system', desktop: 'light' });
    await wrapper.find('[data-theme-choice="dark"]').trigger('click');
    expect(look()).toBe('dark');
    expect(checked().map(([, state]) => state)).toEqual(['false', 'true', 'false']);
    // The desktop changing does not undo a choice of its own.
    window.dispatchEvent(new CustomEvent('kestrova:appearance', { detail: { desktop: 'dark' } }));
    await wrapper.find('[data-theme-choice="light"]').trigger('click');
    expect(look()).toBe('light');
    await wrapper.find('[data-theme-choice="system"]').trigger('click');
    expect(look()).toBe('dark');
    await wrapper.find('[data-theme-choice="system"]').trigger('click');
    expect(invoke.mock.calls.filter(([name]) => name === 'set_theme').map(([, args]) => args)).toEqual([
      { theme: 'dark' },
      { theme: 'light' },
      { theme: 'system' },
    ]);
  });

  it('take the arrow keys as a radio group does, focus going with the choice', async () => {
    await mountWith({ theme: 'light', desktop: 'light' });
    const light = wrapper.find('[data-theme-choice="light"]');
    light.element.focus();
    await light.trigger('keydown', { key: 'ArrowRight' });
    await flushPromises();
    expect(look()).toBe('dark');
    expect(document.activeElement.dataset.themeChoice).toBe('dark');
  });

  it('keep a choice the host could not store for this run, and say why in the console', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    await mountWith({ theme: 'light', desktop: 'light' }, {});
    await wrapper.find('[data-theme-choice="dark"]').trigger('click');
    await flushPromises();
    expect(look()).toBe('dark');
    expect(error).toHaveBeenCalledWith('Failed to keep the theme:', 'Command set_theme not found');
    error.mockRestore();
  });
});
