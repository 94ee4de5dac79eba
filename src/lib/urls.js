// Media URLs the web view loads straight from the analysis server. The file
// id is kept to one path segment; a real key is URL-safe and goes in unchanged.
import { WHOLE_FILE_END } from './units.js';

function fileBase({ base_url }, fileUuid) {
  return `${base_url}/api/v1/file/${encodeURIComponent(fileUuid ?? '')}`;
}

export function thumbnailUrl(settings, fileUuid) {
  return `${fileBase(settings, fileUuid)}/thumbnail?api_key=${encodeURIComponent(settings.api_key)}&frame=30`;
}

export function streamUrl(settings, fileUuid, start, end) {
  const from = start ?? 0;
  const to = end ?? WHOLE_FILE_END;
  return (
    `${fileBase(settings, fileUuid)}/video?api_key=${encodeURIComponent(settings.api_key)}` +
    `&start_time=${String(from)}&end_time=${String(to)}`
  );
}
