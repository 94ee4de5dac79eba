// The page reads the server settings from this frozen global before it builds
// its first media URL. The host fills in the settings below as a JSON object.
Object.defineProperty(globalThis, '__KESTROVA_SERVER__', { value: Object.freeze(SERVER_SETTINGS) });
