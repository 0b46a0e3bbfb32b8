// Where the floating control docks on each site: the composer box or the row of site
// controls above which it sits. Each site's profile names its rules (`dock`); the rules only
// read boxes and walk a bounded number of ancestors.
import { isVisible } from '../dom.js';
import { box, closest, queryAll } from './page-reading.js';

const MIN_W = 120;
const MIN_H = 18;

function lastVisible(doc, selector) {
  const shown = queryAll(doc, selector).filter((el) => {
    const b = box(el);
    return isVisible(el) && b.width >= MIN_W && b.height >= MIN_H;
  });
  return shown.length ? box(shown[shown.length - 1]) : null;
}

function ancestors(el, count, doc) {
  const out = [];
  for (let node = el && el.parentElement; node && node !== doc.body && out.length < count; node = node.parentElement) out.push(node);
  return out;
}

const containsPoint = (r, x, y) => x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
const overlapsViewport = (r, vp) => r.bottom > 0 && r.top < vp.height;

function candidatesAround(prompt, selectors, count, doc) {
  const near = selectors.map((s) => closest(prompt, s)).filter(Boolean);
  return [...new Set([...near, prompt, ...ancestors(prompt, count, doc)])];
}

// The best-scoring box around the prompt among its composer-like ancestors.
function scoredShell(ctx, { selectors, count, minW, minH, maxW, maxH, score }) {
  const prompt = ctx.prompt();
  if (!prompt || !isVisible(prompt)) return null;
  const p = box(prompt);
  const cx = (p.left + p.right) / 2;
  const cy = (p.top + p.bottom) / 2;
  let best = null;
  for (const el of candidatesAround(prompt, selectors, count, ctx.doc)) {
    const r = box(el);
    if (!overlapsViewport(r, ctx.viewport) || r.width < minW || r.height < minH || r.width > maxW || r.height > maxH) continue;
    if (!containsPoint(r, cx, cy)) continue;
    const s = score(r, p);
    if (!best || s > best.score) best = { rect: r, score: s };
  }
  return best ? best.rect : null;
}

const COMPOSER_SELECTORS = ['form', "[data-testid*='composer' i]", "[class*='composer' i]", "[class*='prompt' i]", "[class*='input' i]"];

export function chatGPTComposerRect(ctx) {
  const vp = ctx.viewport;
  return scoredShell(ctx, {
    selectors: COMPOSER_SELECTORS, count: 13, minW: 300, minH: 44, maxW: Math.min(0.88 * vp.width, 1150), maxH: 360,
    score: (r, p) => r.width + 1.5 * Math.max(0, p.left - r.left) + 4 * Math.max(0, r.bottom - p.bottom)
      - 0.4 * Math.abs(r.bottom - p.bottom) - 0.5 * Math.max(0, r.height - 260),
  });
}

export function getClaudeComposerShellRect(ctx) {
  const prompt = ctx.prompt();
  if (!prompt) return null;
  const p = box(prompt);
  const vp = ctx.viewport;
  const win = ctx.window;
  for (const el of ancestors(prompt, 10, ctx.doc)) {
    const r = box(el);
    let style;
    try {
      style = win.getComputedStyle(el);
    } catch {
      style = null;
    }
    const radius = style ? parseFloat(style.borderTopLeftRadius) || 0 : 0;
    const framed = style && ((parseFloat(style.borderTopWidth) || 0) > 0 || (style.boxShadow && style.boxShadow !== 'none'));
    if (isVisible(el) && radius >= 8 && framed && r.width >= 320 && r.width <= 1100 && r.height >= 44 && r.height <= 240
        && r.top >= 0 && r.bottom <= vp.height + 10 && el.querySelector("button, [role='button']")) return r;
  }
  const rounded = closest(prompt, '.rounded-composer, [class*="rounded-composer"], [data-testid="chat-input-container"]');
  if (rounded && isVisible(rounded)) {
    const r = box(rounded);
    if (r.width >= 320 && r.height >= 48 && r.height <= 240 && r.top >= 0 && r.bottom <= vp.height + 40) return r;
  }
  const best = scoredShell(ctx, {
    selectors: COMPOSER_SELECTORS, count: 11, minW: 320, minH: 48, maxW: Math.min(0.88 * vp.width, 1100), maxH: 220,
    score: (r, q) => 5 * Math.max(0, q.left - r.left) + 1.5 * Math.max(0, r.right - q.right) + r.width
      - 0.8 * Math.abs(r.bottom - q.bottom) - 0.2 * Math.abs(r.top - q.top) - Math.max(0, r.height - 140),
  });
  return best && p.left - best.left >= 12 ? best : null;
}

const GROK_SHELLS = ['form', "[data-testid*='composer' i]", "[data-testid*='prompt' i]", "[class*='composer' i]",
  "[class*='prompt' i]", "[class*='chat-input' i]", "[class*='input-container' i]"];
const EDITABLE = "textarea, [contenteditable='true'], [contenteditable='plaintext-only'], [role='textbox']";

export function getGrokComposerShellRect(ctx) {
  const prompt = ctx.prompt();
  const vp = ctx.viewport;
  const scope = ctx.doc.querySelector('main') || ctx.doc.body;
  const list = [
    ...(prompt && isVisible(prompt) ? candidatesAround(prompt, GROK_SHELLS, 11, ctx.doc) : []),
    ...GROK_SHELLS.flatMap((s) => queryAll(scope, s)),
  ];
  let best = null;
  for (const el of new Set(list)) {
    if (!isVisible(el) || closest(el, "nav, header, aside, [role='navigation']")) continue;
    const r = box(el);
    const centre = (r.left + r.right) / 2;
    if (!overlapsViewport(r, vp) || r.width < 420 || r.width > Math.min(0.88 * vp.width, 1180) || r.height < 48 || r.height > 190) continue;
    if (centre < 0.24 * vp.width || centre > 0.76 * vp.width) continue;
    const holdsPrompt = Boolean(prompt) && (el === prompt || el.contains(prompt));
    const holdsEditable = Boolean(el.querySelector(EDITABLE));
    const buttons = queryAll(el, "button, [role='button']").filter(isVisible).length;
    if (!holdsPrompt && !holdsEditable && buttons < 2) continue;
    const hint = [el.id, el.getAttribute('data-testid'), el.getAttribute('class'), el.getAttribute('aria-label')].join(' ').toLowerCase();
    const score = r.width + (holdsPrompt ? 900 : 0) + (el.tagName === 'FORM' ? 280 : 0)
      + (/composer|prompt|chat-input|input-container/.test(hint) ? 220 : 0) + (holdsEditable ? 180 : 0)
      + 18 * Math.min(buttons, 6) - 0.45 * Math.abs(centre - vp.width / 2) - 1.7 * Math.abs(r.height - 62);
    if (!best || score > best.score) best = { rect: r, score };
  }
  return best ? best.rect : null;
}

// The union of the site's own control row around the prompt (mode buttons and the like).
export function getSiteSpecificDockRowRect(ctx, labels) {
  const prompt = ctx.prompt();
  if (!prompt || !isVisible(prompt)) return null;
  const p = box(prompt);
  const boxes = queryAll(ctx.doc, "button, [role='button'], a, div, span").filter((el) => {
    const r = box(el);
    if (r.width < 24 || r.width > 260 || r.height < 18 || r.height > 70) return false;
    if (r.top < p.top - 60 || r.top > p.bottom + 230 || r.right < p.left - 120 || r.left > p.right + 120) return false;
    const text = String(el.textContent || '').replace(/\s+/g, ' ').trim().toLowerCase();
    return text && text.length <= 40 && labels.some((l) => text.includes(l)) && isVisible(el);
  }).map(box);
  if (!boxes.length) return null;
  const left = Math.min(...boxes.map((b) => b.left));
  const right = Math.max(...boxes.map((b) => b.right));
  const top = Math.min(...boxes.map((b) => b.top));
  const bottom = Math.max(...boxes.map((b) => b.bottom));
  if (right - left < 40 || bottom - top < 20) return null;
  return { left, right, top, bottom, width: right - left, height: bottom - top };
}

export function deepSeekComposerRect(ctx) {
  const doc = ctx.doc;
  const box0 = queryAll(doc, 'textarea[placeholder="Message DeepSeek"]').find(isVisible) || ctx.prompt();
  if (!box0) return null;
  let best = null;
  for (const el of [box0, ...ancestors(box0, 9, doc)]) {
    const r = box(el);
    if (!isVisible(el) || r.width < 320 || r.height < 48 || r.height > 220) continue;
    if (el.querySelector('input[type="file"], .ds-toggle-button, [aria-pressed]')) return r;
    best = r;
  }
  return best;
}

export function promptRect(ctx) {
  const prompt = ctx.prompt();
  return prompt && isVisible(prompt) ? box(prompt) : null;
}

export const DOCK = Object.freeze({
  chatgpt: {
    anchor: (ctx) => lastVisible(ctx.doc, '[data-composer-footer-responsive]') || lastVisible(ctx.doc, '[data-composer-body]'),
    general: chatGPTComposerRect,
    fallbackLeft: 14,
  },
  claude: {
    anchor: getClaudeComposerShellRect,
    general: (ctx) => getSiteSpecificDockRowRect(ctx, ['write', 'create', 'learn', 'code', 'life stuff']) || getClaudeComposerShellRect(ctx) || promptRect(ctx),
    sidebarFallback: true,
    fallbackLeft: 14,
  },
  deepseek: {
    anchor: deepSeekComposerRect,
    // Never a guessed shell: the mode buttons' row or nothing.
    general: (ctx) => getSiteSpecificDockRowRect(ctx, ['deepthink', 'search']),
    fallbackLeft: 14,
  },
  gemini: {
    anchor: (ctx) => lastVisible(ctx.doc, '.text-input-field.simplified-input-area') || lastVisible(ctx.doc, '.text-input-field'),
    general: (ctx) => {
      const direct = promptRect(ctx);
      if (direct) return direct;
      const shell = ctx.promptInput.findGeminiComposerShell ? ctx.promptInput.findGeminiComposerShell() : null;
      return shell ? shell.rect : null;
    },
    sidebarFallback: true,
    fallbackLeft: 92,
  },
  grok: {
    anchor: getGrokComposerShellRect,
    general: getGrokComposerShellRect,
    sidebarFallback: true,
    fallbackLeft: 92,
  },
});
