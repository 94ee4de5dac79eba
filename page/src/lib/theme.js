// The page's look: the theme the person chose and the desktop's own light or
// dark preference, which "follow the desktop" takes. Pure functions; the
// composable useTheme holds the state and applies it.

export const THEMES = Object.freeze(['light', 'dark', 'system']);
export const DEFAULT_THEME = 'system';

// A choice as the host hands it over (or anything else): one of THEMES, or
// the default.
export function parseTheme(value) {
  return THEMES.includes(value) ? value : DEFAULT_THEME;
}

// The desktop's preference: "light", "dark", or "unknown" when nothing says.
export function parseDesktop(value) {
  return value === 'light' || value === 'dark' ? value : 'unknown';
}

// The look shown: "light" or "dark".
export function shownTheme(theme, desktop) {
  const chosen = parseTheme(theme);
  if (chosen === 'system') return parseDesktop(desktop) === 'dark' ? 'dark' : 'light';
  return chosen;
}

// The sidebar's three buttons in order, each with whether it is the one
// checked.
export function themeButtons(theme) {
  const chosen = parseTheme(theme);
  return [
    { theme: 'light', icon: '☀️', checked: chosen === 'light' },
    { theme: 'dark', icon: '🌙', checked: chosen === 'dark' },
    { theme: 'system', icon: '🌗', checked: chosen === 'system' },
  ];
}

// The button a radio-group arrow key moves to: the next or previous one,
// round the ends.
export function themeAfterKey(theme, key) {
  const at = THEMES.indexOf(parseTheme(theme));
  if (key === 'ArrowRight' || key === 'ArrowDown') return THEMES[(at + 1) % THEMES.length];
  if (key === 'ArrowLeft' || key === 'ArrowUp') return THEMES[(at + THEMES.length - 1) % THEMES.length];
  if (key === 'Home') return THEMES[0];
  if (key === 'End') return THEMES[THEMES.length - 1];
  return null;
}
