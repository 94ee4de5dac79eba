import { createApp, h } from 'vue';
import FileCard from '../components/FileCard.vue';
import { formatDate, formatSize } from './format.js';
import { monthLabel, monthOfFile, shortMonthLabel, yearLabel } from './timeline.js';

// The first time the Library draws its cards, the web view looks up the
// fonts of the sizes and weights no other view uses, and the page makes its
// date formats and runs the cards' code for the first time: some 60 ms of
// the first opening, before its window is filled. A card of each kind drawn
// out of sight, and a month named, as soon as the window has started, take
// that cost then instead. The cards are in no one's way:
// hidden, inert, out of the accessibility tree, and gone within the task
// that laid them out.
const TIME = '2000-01-01T00:00:00Z';
const SAMPLES = [
  { file_uuid: 'video', file_name: 'video.mp4', kind: 'video', is_registered: true },
  { file_uuid: 'photo', file_name: 'photo.jpg', kind: 'photo', is_registered: false },
  { file_uuid: 'other', file_name: 'notes.pdf', kind: 'other', is_registered: true },
].map((file) => ({ ...file, file_size: 1, modified_time: TIME }));

// The web view has no idle callbacks: the cards are drawn once the window's
// first frame is on screen, before anyone can have asked for the Library.
const afterFirstFrame = (run) =>
  typeof requestAnimationFrame === 'function' ? requestAnimationFrame(() => setTimeout(run, 0)) : setTimeout(run, 0);

export function warmCardsSoon(i18n) {
  afterFirstFrame(() => {
    const locale = i18n.global.locale.value;
    const month = monthOfFile(TIME);
    const heading = [monthLabel(month, locale, ''), shortMonthLabel(month, locale), yearLabel(month, locale)];
    const holder = document.createElement('ul');
    holder.className = 'kv-library-font';
    holder.setAttribute('aria-hidden', 'true');
    holder.inert = true;
    holder.style.cssText = 'position:fixed;left:-10000px;top:0;width:600px;visibility:hidden;pointer-events:none';
    document.body.append(holder);
    const card = (file) => ({
      kind: file.kind,
      ext: 'pdf',
      thumb: '',
      source: `${formatSize(1)} · ${formatDate(TIME)}`,
    });
    const cards = createApp({
      render: () => [h('li', heading.join(' ')), ...SAMPLES.map((file) => h(FileCard, { file, card: card(file) }))],
    });
    cards.use(i18n).mount(holder);
    // Laid out at once, and gone before anything else can see them.
    holder.getBoundingClientRect();
    cards.unmount();
    holder.remove();
  });
}
