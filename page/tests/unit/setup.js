import { config } from '@vue/test-utils';
import { i18n } from '../../src/i18n/index.js';

// Every component speaks through the page's catalogues, so every mount gets
// them, in the language the page runs with: English, as no host chose one.
config.global.plugins.push(i18n);

// jsdom plays no media: its HTMLMediaElement methods only print "Not
// implemented". The player pauses and reloads its video when it closes, so
// every test that shows one would print that; these stand-ins stay quiet. A
// test that looks at playback gives its element its own (support.js). Tests
// that run outside a document have no media elements at all.
if (typeof HTMLMediaElement === 'function') {
  HTMLMediaElement.prototype.pause = function pause() {};
  HTMLMediaElement.prototype.load = function load() {};
}
