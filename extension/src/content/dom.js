// DOM utilities every connector and page control uses. Queries never throw: a failure
// gives an empty result.

export function getLabel(el) {
  if (!el || typeof el.getAttribute !== 'function') return '';
  const candidates = [
    () => el.getAttribute('aria-label'),
    () => el.getAttribute('title'),
    () => el.getAttribute('data-testid'),
    () => el.innerText,
    () => el.textContent,
  ];
  for (const read of candidates) {
    let value;
    try {
      value = read();
    } catch {
      value = null;
    }
    if (typeof value === 'string' && value.trim()) return value.trim().toLowerCase();
  }
  return '';
}

function isElement(el) {
  return Boolean(el) && el.nodeType === 1 && typeof el.getBoundingClientRect === 'function';
}

export function isVisible(el) {
  if (!isElement(el)) return false;
  try {
    const view = el.ownerDocument && el.ownerDocument.defaultView;
    const style = view ? view.getComputedStyle(el) : null;
    if (style && (style.display === 'none' || style.visibility === 'hidden' || style.opacity === '0')) return false;
    const box = el.getBoundingClientRect();
    return box.width > 0 && box.height > 0;
  } catch {
    return false;
  }
}

export function uniqueElements(list) {
  const seen = new Set();
  const out = [];
  for (const el of list || []) {
    if (!el || seen.has(el)) continue;
    seen.add(el);
    out.push(el);
  }
  return out;
}

function safeQueryAll(root, selector) {
  try {
    return Array.from(root.querySelectorAll(selector));
  } catch {
    return [];
  }
}

// Also searches open shadow roots (Gemini nests its editor in custom elements).
export function querySelectorAllDeep(selector, root) {
  const start = root || (typeof document !== 'undefined' ? document : null);
  if (!start) return [];
  const found = [];
  const visit = (node) => {
    found.push(...safeQueryAll(node, selector));
    for (const el of safeQueryAll(node, '*')) {
      if (el.shadowRoot) visit(el.shadowRoot);
    }
  };
  visit(start);
  return uniqueElements(found);
}

export function getDeepActiveElement(doc) {
  const d = doc || (typeof document !== 'undefined' ? document : null);
  let active = d ? d.activeElement : null;
  for (let depth = 0; depth < 10 && active && active.shadowRoot && active.shadowRoot.activeElement; depth += 1) {
    active = active.shadowRoot.activeElement;
  }
  return active || null;
}

export function compareElementsInDomOrder(a, b) {
  if (a === b) return 0;
  try {
    const pos = a.compareDocumentPosition(b);
    if (pos & 1) return 0; // disconnected: unrelated
    if (pos & 4) return -1; // b follows a
    if (pos & 2) return 1; // b precedes a
  } catch {
    // not nodes
  }
  return 0;
}
