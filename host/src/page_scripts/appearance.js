// The page takes its look from this frozen global before it draws: the theme
// the person chose ("light", "dark", "system") and the desktop's preference
// ("light", "dark", "unknown"). A later change of the desktop's arrives as the
// event "kestrova:appearance". The host fills in the values as a JSON object.
Object.defineProperty(globalThis, '__KESTROVA_APPEARANCE__', { value: Object.freeze(THEME_AND_DESKTOP) });
