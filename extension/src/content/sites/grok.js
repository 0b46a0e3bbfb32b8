// What the content script knows about Grok's page. User and assistant bubbles share classes,
// answers stream as "streamdown" paragraphs, and the search and research modes show live
// progress cards (a searching line, a count of results, a timer) that must never be spoken.
import { isVisible, querySelectorAllDeep, uniqueElements } from '../dom.js';
import { cleanCandidateText, fingerprint, isBulletOnly, isJunkText, normalize } from '../text.js';
import {
  classText, closest, contains, findLast, firstAttr, isInside, matches, queryOne, renderedText, searchRoot,
  sortInDomOrder,
} from './page-reading.js';
import { DOCK } from './dock-anchors.js';

// Composer: the labelled text area of the current page, then other text areas and editors.
export const GROK_INPUT_SELECTORS = Object.freeze([
  'textarea[aria-label="Ask Grok anything"]',
  'textarea[placeholder*="Grok" i]',
  'textarea[placeholder*="Ask" i]',
  'textarea[data-testid="grok-compose-input"]',
  'textarea[data-testid*="input"]',
  'textarea[class*="compose"]',
  'textarea[spellcheck="false"]',
  'textarea[data-gramm="false"]',
  'div[contenteditable="true"][data-lexical-editor="true"]',
  'div[contenteditable="true"]',
  '[role="textbox"]',
  'textarea',
]);

// Explicit user markers decide before anything else, so a prompt is never read.
const GROK_USER_MARKERS = '[data-testid="user-message"], [aria-label="You"]';
const GROK_BUBBLE = ".message-bubble, [class*='message-bubble']";
// User bubbles carry the surface background; answers use an unbounded prose container.
const GROK_USER_SURFACE = 'bg-surface-l1';
const ROLE_ATTRIBUTES = ['data-message-author-role', 'data-role', 'data-author'];

// Turn roots: message bubbles of the current page, role attributes and articles of others.
const GROK_TURN_ROOTS = [
  '[data-testid="assistant-message"]',
  '.message-bubble',
  "[class*='message-bubble']",
  "[data-message-author-role='assistant']",
  "[data-role='assistant']",
  "[data-author='assistant']",
  "[data-testid='message']",
  "[data-testid*='message']",
  "[role='article']",
  'article',
];
const GROK_NOT_TURN = "nav, header, footer, aside, form, textarea, input, button, [role='button'], [role='navigation']";
// Answer bodies, most specific first: the response markdown of the current page.
const GROK_ANSWER_BODIES = [
  '[data-response-markdown]',
  '.response-content-markdown',
  "[class*='response-content-markdown']",
  "[data-message-author-role='assistant'] [class*='markdown']",
  "[data-role='assistant'] [class*='markdown']",
  "[class*='message-bubble'] [class*='prose']",
  "[class*='message-bubble'] [class*='markdown']",
];
// A streamed answer is one container of streamdown paragraphs.
const GROK_STREAMDOWN_FIRST = "p[class*='streamdown-first-block']";
const GROK_USER_TURNS = [
  '[data-testid="user-message"]',
  '.message-bubble',
  "[class*='message-bubble']",
  "[data-message-author-role='user']",
  "[data-role='user']",
];

const GROK_UI_LABELS = new Set([
  'copy', 'copied', 'retry', 'regenerate', 'regenerate response', 'share', 'edit', 'like', 'dislike', 'listen',
  'read aloud', 'sources', 'show thinking', 'hide thinking', 'thinking', 'searching', 'loading',
  'grok can make mistakes',
]);

const PROGRESS_LEAD = /^(?:analyzing|searching for information about|searching|researching|browsing|thinking|working)\b/i;
const TIMED_LEAD = /^(?:analyzing|searching for information about|searching|researching|browsing|thinking|working)\b.*?(?:[·•]\s*)?\d+\s*(?:s|sec|secs|second|seconds|m|min|mins|minute|minutes)(?:\s*[›>])?$/i;
const SUPPORT_SIGNALS = [
  /^(?:searched|searching)\s+(?:the\s+)?(?:web|x)\b/i,
  /^\d+\s*results?\b/i,
  /^(?:searching|analyzing|researching)\b/i,
];

export function cleanGrokAssistantText(text) {
  return cleanCandidateText(text)
    .split('\n')
    .filter((line) => {
      const n = normalize(line);
      return n !== '' && !isBulletOnly(n) && !GROK_UI_LABELS.has(n);
    })
    .join('\n')
    .replace(/\n{3,}/g, '\n\n')
    .trim();
}

export function createGrokReader({ window: win, site }) {
  const doc = win.document;
  const onGrok = Boolean(site) && site.id === 'grok';

  function isGrokHumanMessageElement(el) {
    if (!onGrok || !el || el.nodeType !== 1) return false;
    if (isInside(el, GROK_USER_MARKERS)) return true;
    const role = firstAttr(el, ROLE_ATTRIBUTES);
    if (role === 'user' || role === 'human') return true;
    if (role === 'assistant' || role === 'grok') return false;
    const bubble = closest(el, GROK_BUBBLE) || el;
    const classes = `${classText(bubble)} ${classText(el)}`.toLowerCase();
    return classes.includes(GROK_USER_SURFACE) || Boolean(queryOne(bubble, `[class*='${GROK_USER_SURFACE}']`));
  }

  function isGrokProgressOnlyText(text) {
    if (!onGrok) return false;
    const lines = String(text ?? '').replace(/\r/g, '').split('\n')
      .map((l) => l.replace(/\s+/g, ' ').trim()).filter(Boolean);
    if (!lines.length) return false;
    if (TIMED_LEAD.test(lines[0])) return true;
    const signals = lines.slice(1).filter((line) => SUPPORT_SIGNALS.some((re) => re.test(line))).length;
    return (PROGRESS_LEAD.test(lines[0]) && signals >= 1) || signals >= 3;
  }

  function bodyOfRoot(root) {
    if (GROK_ANSWER_BODIES.some((s) => matches(root, s))) return root;
    for (const selector of GROK_ANSWER_BODIES) {
      const inner = queryOne(root, selector);
      if (inner) return inner;
    }
    const role = firstAttr(root, ROLE_ATTRIBUTES);
    if (role === 'assistant' || role === 'grok' || matches(root, '[data-testid="assistant-message"]')
        || classText(root).includes('message-bubble')) return root;
    return null;
  }

  function getGrokAssistantTextCandidates() {
    if (!onGrok) return [];
    try {
      const root = searchRoot(doc);
      const roots = uniqueElements(GROK_TURN_ROOTS.flatMap((s) => querySelectorAllDeep(s, root)))
        .filter((el) => isVisible(el) && !isInside(el, GROK_NOT_TURN) && !isGrokHumanMessageElement(el));
      const bodies = roots.map(bodyOfRoot).filter(Boolean);
      const direct = [
        ...GROK_ANSWER_BODIES.slice(0, 2).flatMap((s) => querySelectorAllDeep(s, root)),
        ...querySelectorAllDeep(GROK_STREAMDOWN_FIRST, root)
          .filter((p) => isVisible(p) && !isGrokHumanMessageElement(p))
          .map((p) => p.parentElement),
      ];
      for (const el of direct) if (el && isVisible(el) && !isGrokHumanMessageElement(el)) bodies.push(el);

      const kept = [];
      sortInDomOrder(bodies).forEach((el, order) => {
        const text = cleanGrokAssistantText(renderedText(el));
        if (!text || isJunkText(text) || text.length >= 30000 || isGrokProgressOnlyText(text)) return;
        kept.push({ el, text, order, bottom: order, top: order });
      });
      // The smaller, more specific answer body wins over its wrapper.
      return kept.filter((outer) => !kept.some((inner) => contains(outer.el, inner.el) && inner.text.length > 40
        && outer.text.includes(inner.text) && inner.text.length > 0.72 * outer.text.length));
    } catch {
      return [];
    }
  }

  function getLatestGrokUserTurnFingerprint() {
    if (!onGrok) return '';
    try {
      // Runs on every mutation batch while idle: one pass over the page for all the selectors,
      // and only the turns from the newest back to the first human one are examined.
      const turns = sortInDomOrder(querySelectorAllDeep(GROK_USER_TURNS.join(', '), searchRoot(doc)));
      const last = findLast(turns, (el) => isVisible(el) && isGrokHumanMessageElement(el));
      return last ? fingerprint(cleanCandidateText(renderedText(last))) : '';
    } catch {
      return '';
    }
  }

  return {
    isGrokHumanMessageElement,
    isGrokProgressOnlyText,
    getGrokAssistantTextCandidates,
    getLatestGrokUserTurnFingerprint,
    cleanGrokAssistantText,
  };
}

// Grok as the generic connector reads it: user and assistant bubbles share classes, so
// human bubbles are filtered out of every reply search, and a new user turn arms the wait
// (the site can send a prompt by its own code, without a key or click we see).
function createGrokSiteReader({ window: win, site }) {
  const grok = createGrokReader({ window: win, site });
  return {
    textCandidates: () => grok.getGrokAssistantTextCandidates(),
    isUserTurnElement: (el) => grok.isGrokHumanMessageElement(el),
    userTurnFingerprint: () => grok.getLatestGrokUserTurnFingerprint(),
    exports: grok,
  };
}

export const GROK_SITE = Object.freeze({
  dock: DOCK.grok,
  id: 'grok',
  label: 'Grok',
  watcher: 'generic',
  inputSelectors: GROK_INPUT_SELECTORS,
  createReader: createGrokSiteReader,
  routeSuppressMs: 650,
  userTurnArms: 'always',
  userTurnSelectors: ['.message-bubble', '[class*="message-bubble"]'],
  // Only human bubbles are user turns (assistant bubbles match the same selectors).
  isHumanTurn: (page, el) => page.isGrokHumanMessageElement(el),
  voiceSend: { requireButton: true },
  // Repeat and Re-read from here: the answer bodies, never a progress card or a button label.
  manualRead: {
    candidates: (page) => page.getGrokAssistantTextCandidates(),
    clean: (text) => cleanGrokAssistantText(cleanCandidateText(text)),
  },
  armOnFormSubmit: true,
  watchRoute: true,
});
