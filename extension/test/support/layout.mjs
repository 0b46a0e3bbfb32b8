// jsdom lays nothing out. This gives every element a box so that the readers' visibility
// and position tests run: elements stack in document order (a parent spans its
// descendants), an element hidden by computed style (itself or an ancestor) gets an empty
// box, and a fixture can pin a box with data-box="left top width height".
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { makePage } from './page.mjs';

const ROW = 20;
const here = path.dirname(fileURLToPath(import.meta.url));

export function fixture(name) {
  return readFileSync(path.join(here, '..', 'fixtures', name), 'utf8');
}

function hiddenByStyle(win, el) {
  for (let node = el; node && node.nodeType === 1; node = node.parentElement || (node.getRootNode && node.getRootNode().host)) {
    const style = win.getComputedStyle(node);
    if (style.display === 'none') return true;
  }
  return false;
}

function hostChain(el) {
  let node = el;
  while (node.getRootNode && node.getRootNode() !== node.ownerDocument && node.getRootNode().host) node = node.getRootNode().host;
  return node;
}

export function installLayout(win) {
  const doc = win.document;
  const proto = win.Element.prototype;
  const rect = (left, top, width, height) => ({
    left, top, width, height, right: left + width, bottom: top + height, x: left, y: top,
  });
  proto.getBoundingClientRect = function getBoundingClientRect() {
    const pinned = this.getAttribute && this.getAttribute('data-box');
    if (hiddenByStyle(win, this) || !this.isConnected) return rect(0, 0, 0, 0);
    if (pinned) {
      const [l, t, w, h] = pinned.trim().split(/\s+/).map(Number);
      return rect(l, t, w, h);
    }
    const all = Array.from(doc.querySelectorAll('*'));
    const anchor = hostChain(this);
    const index = all.indexOf(anchor);
    const span = anchor === this ? this.querySelectorAll('*').length + 1 : 1;
    return rect(0, index * ROW, 600, span * ROW);
  };
  proto.getClientRects = function getClientRects() {
    const r = this.getBoundingClientRect();
    return r.width > 0 && r.height > 0 ? [r] : [];
  };
  Object.defineProperty(win, 'innerHeight', { configurable: true, value: 900 });
  Object.defineProperty(win, 'innerWidth', { configurable: true, value: 1200 });
}

// A page on the site's host with the fixture's body and the layout above.
export function sitePage(url, html) {
  const page = makePage({ url, html });
  installLayout(page.dom.window);
  return page;
}
