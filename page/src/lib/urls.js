// Media URLs the web view loads straight from the analysis server. The file
// id is kept to one path segment; the key goes in as docs/architecture.md,
// "The key in URLs", says.
import { WHOLE_FILE_END } from './units.js';

// A query value with every byte but A-Z a-z 0-9 - . _ ~ percent-encoded;
// encodeURIComponent leaves ! ' ( ) * as they are, and the URL parser would
// turn ' into %27 on the way.
function queryValue(text) {
  return encodeURIComponent(text).replace(/[!'()*]/g, (c) => `%${c.charCodeAt(0).toString(16).toUpperCase()}`);
}

function fileBase({ base_url }, fileUuid) {
  return `${base_url}/api/v1/file/${encodeURIComponent(fileUuid ?? '')}`;
}

// A picture of one frame of the file; the server's usual one is frame 30. A
// frame number that is no count of frames asks for that one too.
export function thumbnailUrl(settings, fileUuid, frame = 30) {
  const at = typeof frame === 'number' && Number.isFinite(frame) && frame >= 0 ? frame : 30;
  return `${fileBase(settings, fileUuid)}/thumbnail?api_key=${queryValue(settings.api_key)}&frame=${String(at)}`;
}

export function streamUrl(settings, fileUuid, start, end) {
  const from = start ?? 0;
  const to = end ?? WHOLE_FILE_END;
  return (
    `${fileBase(settings, fileUuid)}/video?api_key=${queryValue(settings.api_key)}` +
    `&start_time=${String(from)}&end_time=${String(to)}`
  );
}
