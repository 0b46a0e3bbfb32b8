// Small, guarded page reads shared by the per-site readers. Chat pages change under us all
// the time (elements unmount between two reads), so every helper here answers with an empty
// result instead of throwing.
import { compareElementsInDomOrder, uniqueElements } from '../dom.js';

// Our own control and hidden or inert parts of the page never count as the site's controls.
export const FLOATING_CONTROL_OR_HIDDEN = '#tovik-local-voice-control,[hidden],[inert],[aria-hidden="true"]';

export function isElement(node) {
  return Boolean(node) && node.nodeType === 1;
}

// What the user sees: the laid-out text, else the raw text content.
export function renderedText(el) {
  if (!el) return '';
  try {
    const shown = el.innerText;
    if (typeof shown === 'string' && shown) return shown;
  } catch {
    // detached or not laid out
  }
  try {
    return typeof el.textContent === 'string' ? el.textContent : '';
  } catch {
    return '';
  }
}

export function matches(el, selector) {
  if (!isElement(el)) return false;
  try {
    return el.matches(selector);
  } catch {
    return false;
  }
}

// The element is, or lies inside, a match of the selector (within its own tree).
export function isInside(el, selector) {
  if (!isElement(el)) return false;
  try {
    return el.closest(selector) !== null;
  } catch {
    return false;
  }
}

export function closest(el, selector) {
  if (!isElement(el)) return null;
  try {
    return el.closest(selector);
  } catch {
    return null;
  }
}

export function queryAll(root, selector) {
  if (!root) return [];
  try {
    return Array.from(root.querySelectorAll(selector));
  } catch {
    return [];
  }
}

export function queryOne(root, selector) {
  if (!root) return null;
  try {
    return root.querySelector(selector);
  } catch {
    return null;
  }
}

export function attr(el, name) {
  if (!isElement(el)) return '';
  try {
    const value = el.getAttribute(name);
    return typeof value === 'string' ? value : '';
  } catch {
    return '';
  }
}

export function hasAttr(el, name) {
  if (!isElement(el)) return false;
  try {
    return el.hasAttribute(name);
  } catch {
    return false;
  }
}

// The first non-empty of several attributes, lower-cased.
export function firstAttr(el, names) {
  for (const name of names) {
    const value = attr(el, name).trim();
    if (value) return value.toLowerCase();
  }
  return '';
}

export function classText(el) {
  if (!isElement(el)) return '';
  const value = el.className;
  // SVG elements carry an animated string object, not plain text.
  return typeof value === 'string' ? value : '';
}

export function box(el) {
  try {
    const r = el.getBoundingClientRect();
    return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height };
  } catch {
    return { left: 0, top: 0, right: 0, bottom: 0, width: 0, height: 0 };
  }
}

export function computedStyle(el) {
  try {
    const view = el.ownerDocument && el.ownerDocument.defaultView;
    return view ? view.getComputedStyle(el) : null;
  } catch {
    return null;
  }
}

export function sortInDomOrder(list) {
  return uniqueElements(list).sort(compareElementsInDomOrder);
}

export function sortCandidatesInDomOrder(list) {
  return [...list].sort((a, b) => compareElementsInDomOrder(a.el, b.el));
}

// Oldest (highest on the page) first; equal bottoms put the shorter text first.
export function sortCandidatesByPosition(list) {
  return [...list].sort((a, b) => a.bottom - b.bottom || a.text.length - b.text.length);
}

// The last element of the list that passes the test, testing from the end.
export function findLast(list, test) {
  for (let i = list.length - 1; i >= 0; i -= 1) {
    if (test(list[i])) return list[i];
  }
  return null;
}

// Drops every element that lies inside another element of the list.
export function outermostOnly(list) {
  return list.filter((el) => !list.some((other) => other !== el && contains(other, el)));
}

export function contains(outer, inner) {
  try {
    return outer !== inner && outer.contains(inner);
  } catch {
    return false;
  }
}

// Page-wide searches start at "main" when the site has one.
export function searchRoot(doc) {
  return queryOne(doc, 'main') || doc.body || doc;
}

export function isDisabledButton(button) {
  if (!isElement(button)) return true;
  if (button.disabled === true) return true;
  if (attr(button, 'aria-disabled') === 'true' || hasAttr(button, 'disabled')) return true;
  return isInside(button, '[aria-disabled="true"]');
}

export function isEditable(el) {
  if (!isElement(el)) return false;
  const tag = el.tagName;
  if (tag === 'TEXTAREA' || tag === 'INPUT') return true;
  if (el.isContentEditable === true || hasAttr(el, 'contenteditable')) return true;
  return attr(el, 'role') === 'textbox';
}
