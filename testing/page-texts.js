// The texts a page shows a person, for the checks that every text comes from
// the catalogues of the language spoken: the sweep under the pseudo-locale in
// Chromium and the language journeys in the real window.

// Runs in the page, on its own (pass it to page.evaluate, or as
// `return (${shownTexts})()` to WebDriver): every visible text node and every
// element's name or hint (aria-label, title, placeholder, alt), each with
// where it stands.
export function shownTexts() {
  const shown = (el) => {
    if (!el.getClientRects().length) return false;
    const style = getComputedStyle(el);
    return style.visibility !== 'hidden' && style.display !== 'none';
  };
  const where = (el) =>
    el.className && typeof el.className === 'string'
      ? `${el.tagName.toLowerCase()}.${el.className.split(' ')[0]}`
      : el.tagName.toLowerCase();
  const found = [];
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const el = node.parentElement;
    if (!el || el.closest('script, style, [aria-hidden="true"]') || !shown(el) || !node.textContent.trim()) continue;
    found.push({ where: where(el), text: node.textContent.trim() });
  }
  for (const el of document.body.querySelectorAll('[aria-label], [title], [placeholder], [alt]')) {
    for (const name of ['aria-label', 'title', 'placeholder', 'alt']) {
      const value = el.getAttribute(name);
      if (value) found.push({ where: `${where(el)} ${name}`, text: value });
    }
  }
  return found;
}

// Every string in `data` (a server's answers, a catalogue), longest first, so
// that a name inside a longer title goes with the title.
export function stringsOf(data) {
  const found = new Set();
  const walk = (value) => {
    if (typeof value === 'string' && value.trim()) found.add(value.trim());
    else if (value && typeof value === 'object') Object.values(value).forEach(walk);
  };
  walk(data);
  return [...found].sort((a, b) => b.length - a.length);
}

// `text` less every string of `allowed` (longest first), or null when what
// is left is one of them cut short to fit (a title, a file name's extension
// in capitals), which is still the server's.
export function withoutStrings(text, allowed) {
  let left = text;
  for (const s of allowed) left = left.split(s).join(' ');
  const piece = left
    .replace(/…|\.\.\./g, '')
    .trim()
    .toLowerCase();
  return piece && allowed.some((s) => s.toLowerCase().includes(piece)) ? null : left;
}
