const VIDEO_EXTS = new Set(['mp4', 'mov', 'mkv', 'avi', 'webm']);
const PHOTO_EXTS = new Set(['jpg', 'jpeg', 'png', 'gif', 'webp']);

// Whatever follows the last dot, or the whole name when there is no dot.
function extensionOf(name) {
  const text = typeof name === 'string' ? name : '';
  return text.slice(text.lastIndexOf('.') + 1);
}

export function fileExt(name) {
  return extensionOf(name).toUpperCase();
}

export function fileKind(name) {
  const ext = extensionOf(name).toLowerCase();
  if (VIDEO_EXTS.has(ext)) return 'video';
  if (PHOTO_EXTS.has(ext)) return 'photo';
  return 'other';
}
