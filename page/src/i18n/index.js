// The page's message catalogues and the language it speaks. The host chooses
// the language from the desktop's environment and hands it to the page
// (hostLanguage); the page never guesses one of its own, so both halves
// always agree. Catalogues are JSON files under ./locales, compiled at build
// time: the page carries no message compiler and evaluates no code.
import { createI18n } from 'vue-i18n';
import { hostLanguage } from '../host.js';
import en from './locales/en.json';
import zhTW from './locales/zh-TW.json';

export const FALLBACK_LOCALE = 'en';

// Every catalogue by its locale, and the language tags each one serves
// (lower case, "-" between parts; the first part alone serves as well).
export const CATALOGUES = Object.freeze({ en, 'zh-TW': zhTW });
const SERVED_BY = [
  ['zh-tw', 'zh-TW'],
  ['zh-hk', 'zh-TW'],
  ['zh-mo', 'zh-TW'],
  ['zh-hant', 'zh-TW'],
  ['en', 'en'],
];

// The pseudo-locale: English with every message wrapped in PSEUDO_MARKS, so
// that a text that skipped the catalogue stands out. Tests ask for it.
export const PSEUDO_LOCALE = 'en-XA';
export const PSEUDO_MARKS = Object.freeze(['⟦', '⟧']);

// The catalogue for a language tag as the host or an environment writes it
// ("zh_TW.UTF-8", "zh-Hant-HK", "en_GB"): the longest prefix that names one,
// else English. Chinese in Simplified script or of the mainland has no
// catalogue and gets English.
export function catalogueFor(tag) {
  if (typeof tag !== 'string') return FALLBACK_LOCALE;
  const parts = tag
    .replace(/[.@].*$/, '')
    .toLowerCase()
    .split(/[-_]/)
    .filter(Boolean);
  if (parts.join('-') === PSEUDO_LOCALE.toLowerCase()) return PSEUDO_LOCALE;
  for (let length = parts.length; length > 0; length -= 1) {
    const prefix = parts.slice(0, length).join('-');
    const served = SERVED_BY.find(([name]) => name === prefix);
    if (served) return served[1];
  }
  return FALLBACK_LOCALE;
}

export function createAppI18n(language) {
  const locale = catalogueFor(language);
  const pseudo = locale === PSEUDO_LOCALE;
  const [open, close] = PSEUDO_MARKS;
  return createI18n({
    legacy: false,
    locale: pseudo ? FALLBACK_LOCALE : locale,
    fallbackLocale: FALLBACK_LOCALE,
    messages: CATALOGUES,
    // A key missing from a catalogue is a fault the key table catches; at
    // run time the English text stands in, quietly.
    missingWarn: false,
    fallbackWarn: false,
    postTranslation: pseudo ? (text) => `${open}${text}${close}` : undefined,
  });
}

// The one instance the page runs with, in the language the host chose.
export const i18n = createAppI18n(hostLanguage());

// Messages for code outside components (texts made in lib/ and composables).
export const t = (...args) => i18n.global.t(...args);

// The locale numbers and dates are written in, as Intl reads it.
export const intlLocale = () => i18n.global.locale.value;
