// The page takes its look from this frozen global before it draws: the theme
// the person chose ("light", "dark", "system"), the desktop's preference
// ("light", "dark", "unknown") and the look they make ("light", "dark"). A
// later change of the desktop's arrives as the event "kestrova:appearance".
// The host fills in the values as a JSON object.
Object.defineProperty(globalThis, '__KESTROVA_APPEARANCE__', { value: Object.freeze(THEME_AND_DESKTOP) });
// The look on the document element before the first paint, so that a dark
// window never flashes light while the page's own script loads; the page
// keeps it from then on.
document.documentElement?.setAttribute('data-theme', globalThis.__KESTROVA_APPEARANCE__.shown);
