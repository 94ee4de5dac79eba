import { reactive } from 'vue';
import { hostAppearance, invoke } from '../host.js';
import { errorMessage } from '../lib/errors.js';
import { parseDesktop, parseTheme, shownTheme } from '../lib/theme.js';

const DARK_QUERY = '(prefers-color-scheme: dark)';

// The look of the page, made once by the shell. The theme the person chose
// and the desktop's preference come from the host; the look shown goes onto
// the document element as data-theme="light" or "dark", which the style
// sheet's two sets of colours key on. A new choice shows at once and goes to
// the host, which keeps it for the next start and turns the menus and
// dialogs with it. The host tells of a change of the desktop's preference
// with the event "kestrova:appearance".
//
// Outside the host (a plain browser) nothing is kept, and the browser's own
// preference stands for the desktop's.
export function createTheme(root = globalThis.document?.documentElement) {
  const given = hostAppearance();
  const query = !given && typeof globalThis.matchMedia === 'function' ? globalThis.matchMedia(DARK_QUERY) : null;
  const state = reactive({
    theme: parseTheme(given?.theme),
    desktop: given ? parseDesktop(given.desktop) : query?.matches ? 'dark' : 'unknown',
  });

  function apply() {
    if (root) root.dataset.theme = shownTheme(state.theme, state.desktop);
  }

  function choose(theme) {
    const chosen = parseTheme(theme);
    if (chosen === state.theme) return;
    state.theme = chosen;
    apply();
    invoke('set_theme', { theme: chosen }).catch((error) => {
      console.error('Failed to keep the theme:', errorMessage(error));
    });
  }

  function onAppearance(event) {
    state.desktop = parseDesktop(event.detail?.desktop);
    apply();
  }

  function onQuery(event) {
    state.desktop = event.matches ? 'dark' : 'unknown';
    apply();
  }

  function start() {
    apply();
    globalThis.addEventListener?.('kestrova:appearance', onAppearance);
    query?.addEventListener?.('change', onQuery);
  }

  function dispose() {
    globalThis.removeEventListener?.('kestrova:appearance', onAppearance);
    query?.removeEventListener?.('change', onQuery);
  }

  return { state, choose, start, dispose, shown: () => shownTheme(state.theme, state.desktop) };
}
