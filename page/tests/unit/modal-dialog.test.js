import { afterEach, describe, expect, it, vi } from 'vitest';
import { h, nextTick, ref } from 'vue';
import { mount } from '@vue/test-utils';
import ModalDialog from '../../src/components/ModalDialog.vue';

let wrapper;
afterEach(() => {
  wrapper?.unmount();
  wrapper = null;
  document.body.replaceChildren();
});

// A dialog with two buttons in a box, as the overlays hold theirs.
function mountDialog(props = {}) {
  wrapper = mount(ModalDialog, {
    props,
    slots: {
      default: () => h('div', { class: 'box' }, [h('button', { class: 'first' }, 'One'), h('button', 'Two')]),
    },
    attachTo: document.body,
  });
  return wrapper;
}

const press = (target, key) => {
  const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true });
  target.dispatchEvent(event);
  return event;
};

describe('ModalDialog', () => {
  it('is a modal dialog named by its title, or by its label without one', () => {
    const title = document.createElement('h2');
    title.id = 'the-title';
    document.body.append(title);
    mountDialog({ labelledby: 'the-title', label: 'Unnamed' });
    expect(wrapper.attributes()).toMatchObject({
      role: 'dialog',
      'aria-modal': 'true',
      'aria-labelledby': 'the-title',
    });
    expect(wrapper.attributes('aria-label')).toBeUndefined();
    wrapper.unmount();
    mountDialog({ label: 'Unnamed' });
    expect(wrapper.attributes('aria-label')).toBe('Unnamed');
    expect(wrapper.attributes('aria-labelledby')).toBeUndefined();
  });

  it.each([
    ['a click on the backdrop', { closeOnBackdrop: true }, (w) => w.trigger('click'), 1],
    ['a click in the box', { closeOnBackdrop: true }, (w) => w.find('.box').trigger('click'), 0],
    ['a click on the backdrop', {}, (w) => w.trigger('click'), 0],
    ['Escape', { closeOnEscape: true }, (w) => press(w.find('.first').element, 'Escape'), 1],
    ['Enter', { closeOnEscape: true }, (w) => press(w.find('.first').element, 'Enter'), 0],
    ['Escape', {}, (w) => press(w.find('.first').element, 'Escape'), 0],
  ])('%s with %j asks to close %d time(s)', async (_, props, act, times) => {
    mountDialog(props);
    await act(wrapper);
    expect(wrapper.emitted('close') ?? []).toHaveLength(times);
  });

  it.each([
    [true, 0],
    [false, 1],
  ])('with keepKeys=%s, keys pressed in it reach the document %d time(s)', (keepKeys, reached) => {
    const onDocument = vi.fn();
    document.addEventListener('keydown', onDocument);
    try {
      mountDialog({ keepKeys, closeOnEscape: true });
      press(wrapper.find('.first').element, 'Escape');
      expect(wrapper.emitted('close')).toHaveLength(1);
      expect(onDocument).toHaveBeenCalledTimes(reached);
    } finally {
      document.removeEventListener('keydown', onDocument);
    }
  });

  it('brings back focus that goes nowhere: to the control it left, else the first', async () => {
    vi.useFakeTimers();
    try {
      mountDialog();
      const [first, second] = wrapper.findAll('button').map((b) => b.element);
      second.focus();
      // The control hides for a moment, as a video's own controls do.
      second.blur();
      expect(document.activeElement).toBe(document.body);
      vi.runAllTimers();
      expect(document.activeElement).toBe(second);
      // Now it goes away as it loses focus.
      second.blur();
      second.remove();
      vi.runAllTimers();
      expect(document.activeElement).toBe(first);
    } finally {
      vi.useRealTimers();
    }
  });

  it('holds focus while on top and hands it back to its opener, one dialog over another', async () => {
    const opener = document.createElement('button');
    document.body.append(opener);
    opener.focus();
    const upperOpen = ref(false);
    wrapper = mount(
      {
        render: () => [
          h(ModalDialog, { class: 'lower', label: 'Lower' }, () => [h('button', { class: 'open' }, 'Open')]),
          upperOpen.value
            ? h(ModalDialog, { class: 'upper', label: 'Upper' }, () => [h('button', 'A'), h('button', 'B')])
            : null,
        ],
      },
      { attachTo: document.body },
    );
    const openButton = wrapper.find('.lower .open').element;
    expect(document.activeElement).toBe(openButton);

    upperOpen.value = true;
    await nextTick();
    const [a, b] = wrapper.findAll('.upper button').map((w) => w.element);
    expect(document.activeElement).toBe(a);
    // Tab from the last control comes round to the first; focus put outside comes back.
    b.focus();
    expect(press(b, 'Tab').defaultPrevented).toBe(true);
    expect(document.activeElement).toBe(a);
    openButton.focus();
    expect(document.activeElement).toBe(a);

    upperOpen.value = false;
    await nextTick();
    expect(document.activeElement).toBe(openButton);
    wrapper.unmount();
    wrapper = null;
    expect(document.activeElement).toBe(opener);
  });
});
