// The sites draw an interface around each code block of a reply: a language caption, "Copy
// code", "Download". They are buttons and captions of the site, not the reply, and must not
// be read aloud; the code itself is. A code block is a <pre>; its interface is every branch
// next to the path down to the code that holds only controls or a short caption (no
// paragraph, list, heading, table, quote or code), looked for inside the <pre> (ChatGPT puts
// its header there) and around it, up to three wrappers out, never past the reply itself.
import { isElement, queryAll, renderedText } from './page-reading.js';

const CONTENT = 'p, li, ul, ol, pre, code, table, blockquote, h1, h2, h3, h4, h5, h6';
const CONTROL = "button, [role='button'], svg";
const MAX_CAPTION = 40;
const WRAPPERS_OUT = 3;
// The reply's own body: the search never climbs past it (a lone code block's wrapper would
// otherwise reach the reply's divider and action rows).
const REPLY_BODY = /markdown|prose|message|response/i;

function isInterfaceBranch(el) {
  if (!isElement(el)) return false;
  try {
    if (el.matches(CONTENT) || el.querySelector(CONTENT)) return false;
    const text = String(el.textContent || '').replace(/\s+/g, ' ').trim();
    if (text.length > MAX_CAPTION) return false;
    // A caption is one short line; anything else must be a control.
    return el.matches(CONTROL) || Boolean(el.querySelector(CONTROL)) || !/[.!?:;,]\s/.test(text);
  } catch {
    return false;
  }
}

function siblingsOf(node) {
  const parent = node.parentElement;
  return parent ? [...parent.children].filter((c) => c !== node) : [];
}

// The interface elements of the code blocks inside root (root itself is never one).
export function codeBlockInterface(root) {
  const found = [];
  for (const pre of queryAll(root, 'pre')) {
    const code = pre.querySelector('code');
    if (code) {
      for (let node = code; node && node !== pre; node = node.parentElement) {
        found.push(...siblingsOf(node).filter(isInterfaceBranch));
      }
    }
    let node = pre;
    for (let i = 0; i < WRAPPERS_OUT; i += 1) {
      const parent = node.parentElement;
      if (!parent || parent === root || !root.contains(parent)) break;
      if (REPLY_BODY.test(typeof parent.className === 'string' ? parent.className : '')) break;
      const siblings = siblingsOf(node);
      if (siblings.length && !siblings.every(isInterfaceBranch)) break;
      found.push(...siblings);
      node = parent;
    }
  }
  return [...new Set(found)];
}

export function hasCodeBlockInterface(root) {
  return codeBlockInterface(root).length > 0;
}

// The element's rendered text without its code-block interface. Reads a copy laid out off
// screen (line breaks need layout), which is always removed again; without any interface the
// element's own text is read as before.
export function textWithoutCodeInterface(el) {
  if (!isElement(el)) return renderedText(el);
  let host = null;
  try {
    if (!hasCodeBlockInterface(el)) return renderedText(el);
    const copy = el.cloneNode(true);
    for (const node of codeBlockInterface(copy)) node.remove();
    const doc = el.ownerDocument;
    const width = Math.round(el.getBoundingClientRect().width);
    host = doc.createElement('div');
    host.setAttribute('data-ai-sayvo-sanitizer', 'code-blocks');
    host.setAttribute('style', [
      'position: fixed', 'left: -100000px', 'top: 0', `width: ${width > 0 ? Math.max(320, width) : 800}px`,
      'opacity: 0', 'pointer-events: none', 'z-index: -2147483648', 'contain: layout paint',
    ].join('; '));
    host.append(copy);
    doc.documentElement.append(host);
    return renderedText(copy);
  } catch {
    return renderedText(el);
  } finally {
    if (host) {
      try {
        host.remove();
      } catch {
        // already gone
      }
    }
  }
}
