// What the content script knows about ChatGPT's page: the composer, user and assistant turns
// across page generations, the final-answer markers of the current layout, the busy state,
// and which part of an assistant turn is the answer proper. Everything here only reads the
// page; the status sanitiser works on a detached copy in an off-screen host that it always
// removes again.
import { getLabel, isVisible, uniqueElements } from '../dom.js';
import { cleanCandidateText, cleanSpeechText, isBulletOnly, isJunkText, normalize } from '../text.js';
import {
  attr, box, closest, computedStyle, contains, firstAttr, hasAttr, isEditable, isElement, isInside, matches, outermostOnly,
  queryAll, queryOne, renderedText, sortInDomOrder,
} from './page-reading.js';
import { codeBlockInterface, textWithoutCodeInterface } from './code-blocks.js';
import { DOCK } from './dock-anchors.js';

// Never occurs in page text: the sanitiser writes it where a "Thought for …" status stood.
export const CHATGPT_FINAL_ANSWER_DIVIDER = '__TOVIK_CHATGPT_FINAL_ANSWER_DIVIDER__';

// Composer, current layout: the editor carries the well-known id (or test id) directly.
const PROMPT_DIRECT = [
  '#prompt-textarea',
  '[data-testid="prompt-textarea"]',
  'textarea[name="prompt-textarea"]',
  'textarea[data-testid="prompt-textarea"]',
];
// Composer, unified-composer form and older forms: find the form, then the editor in it.
const PROMPT_ROOTS = [
  '#thread-bottom form[data-type="unified-composer"]',
  'form[data-type="unified-composer"]',
  '#thread-bottom form',
  'main form',
];
const PROMPT_IN_ROOT = [
  '[contenteditable="true"][role="textbox"]',
  '[contenteditable="plaintext-only"][role="textbox"]',
  '[contenteditable="true"][data-lexical-editor="true"]',
  'textarea[aria-label*="Chat" i]',
  'textarea[placeholder*="Ask" i]',
  'textarea[placeholder*="Message" i]',
  'textarea',
];
// Composer, last resort on pages without a known form: page-wide editors low in the viewport.
const PROMPT_PAGE_FALLBACKS = [
  '[contenteditable="true"][role="textbox"][aria-label*="Chat" i]',
  '[contenteditable="true"][role="textbox"][aria-label*="message" i]',
  '[contenteditable="true"][data-lexical-editor="true"]',
  'textarea[aria-label*="Chat" i]',
  'textarea[placeholder*="Ask" i]',
];
// An editable writing block or canvas must never be taken for the composer.
const NOT_A_COMPOSER = '[data-testid*="artifact"], [data-testid*="canvas"], article, [data-message-author-role], '
  + '[data-message-role], [data-role="assistant"], [data-role="user"]';
const EDITABLE_INSIDE = '[contenteditable="true"], [contenteditable="plaintext-only"], [role="textbox"], textarea, input';

// Role attributes of older layouts, in the order they are consulted.
const ROLE_ATTRIBUTES = ['data-message-author-role', 'data-message-role', 'data-role', 'data-message-author'];
const ROLE_DESCENDANTS = [
  '[data-message-author-role="user"]', '[data-message-author-role="assistant"]',
  '[data-message-role="user"]', '[data-message-role="assistant"]',
  '[data-role="user"]', '[data-role="assistant"]',
  '[data-message-author="user"]', '[data-message-author="assistant"]',
  '[data-user-message-bubble="true"]', '[data-markdown-text-style="assistant-message"]',
  '[data-content-search-unit-key$=":user"]', '[data-content-search-unit-key$=":assistant"]',
  '[data-chatgpt-search-unit-key$=":user"]', '[data-chatgpt-search-unit-key$=":assistant"]',
].join(', ');
// Current layout: turn shells with data-turn, search units, user bubbles, assistant bodies.
const CURRENT_SHELLS = [
  'article[data-turn="user"], article[data-turn="assistant"]',
  'section[data-turn="user"], section[data-turn="assistant"]',
  '[data-testid^="conversation-turn-"][data-turn="user"], [data-testid^="conversation-turn-"][data-turn="assistant"]',
  '[data-testid^="conversation-turn-"]',
  '[data-content-search-unit-key$=":user"]',
  '[data-content-search-unit-key$=":assistant"]',
  '[data-chatgpt-search-unit-key$=":user"]',
  '[data-chatgpt-search-unit-key$=":assistant"]',
  '[data-user-message-bubble="true"]',
  '[data-markdown-text-style="assistant-message"]',
];
// Older layouts: role attributes on inner nodes, lifted to their turn shell when there is one.
const OLDER_ROLE_NODES = [
  '[data-message-author-role="user"]', '[data-message-author-role="assistant"]',
  '[data-message-role="user"]', '[data-message-role="assistant"]',
  '[data-role="user"]', '[data-role="assistant"]',
  '[data-message-author="user"]', '[data-message-author="assistant"]',
];
const TURN_SHELL = '[data-testid^="conversation-turn-"], article[data-turn], section[data-turn]';
const ASSISTANT_SHELLS = [
  '[data-testid="conversation-turn-assistant"]',
  '[data-testid^="conversation-turn-"]',
  'article[data-turn="assistant"]',
  'section[data-turn="assistant"]',
  'article',
];

const MODERN_USER_KEY = /^(.+):(\d+):user$/;
const MODERN_ASSISTANT_KEY = /^(.+):(\d+):assistant$/;

// ---- status lines (pure) ----

export function normalizeChatGPTStatusLine(text) {
  return String(text ?? '').replace(/\r/g, '').replace(/\s+/g, ' ').trim().toLowerCase();
}

export function normalizeChatGPTStatusCandidate(text) {
  return normalizeChatGPTStatusLine(String(text ?? '').replace(/\u200b|\u200c|\u200d|\u2060|\ufeff/g, ''))
    .replace(/[.!\u2026:]+$/, '')
    .trim();
}

export function isChatGPTMemoryStatusText(text) {
  return normalizeChatGPTStatusCandidate(text).replace(/\s+/g, '') === 'memoryupdated';
}

const DURATION_STATUS = new RegExp(
  '^(?:thought|worked)\\s*for\\s*(?:(?:about|approximately|less than|more than)\\s+)?'
  + '(?:(?:\\d+(?:\\.\\d+)?|a few|a couple(?: of)?|several|an?|one|two|three|four|five)\\s*'
  + '(?:milliseconds?|ms|seconds?|secs?|minutes?|mins?|hours?|hrs?|[smh])(?:\\s*(?:and)?\\s*)?)+[\u203a>]?$',
  'i',
);

export function isChatGPTDurationStatusText(text) {
  return DURATION_STATUS.test(normalizeChatGPTStatusCandidate(text));
}

export function normalizeChatGPTThoughtDividerText(text) {
  return String(text ?? '')
    .replace(/\r/g, '')
    .split(CHATGPT_FINAL_ANSWER_DIVIDER).join('\nThought for\n')
    .split('\n')
    .map((line) => (isChatGPTDurationStatusText(line) ? 'Thought for' : line))
    .join('\n');
}

export function stripChatGPTSpeakerPrefix(text) {
  return String(text ?? '')
    .replace(/^\s*chatgpt said[ \t]*[:\uff1a]?\s*/i, '')
    .replace(/\n[ \t]*chatgpt said[ \t]*[:\uff1a]?[ \t]*/gi, '\n')
    .trim();
}

const startsWithThoughtFor = (line) => /^thought for\b/.test(normalizeChatGPTStatusLine(line));

export function cleanChatGPTThoughtStatusForManualRead(text) {
  const lines = normalizeChatGPTThoughtDividerText(text).split('\n');
  const divider = lines.findIndex(startsWithThoughtFor);
  const kept = (divider >= 0 ? lines.slice(divider + 1) : lines)
    .filter((line) => !isChatGPTMemoryStatusText(line) && !isChatGPTDurationStatusText(line));
  return stripChatGPTSpeakerPrefix(cleanCandidateText(kept.join('\n')));
}

const CHATGPT_UI_LABELS = new Set([
  'copy', 'copied', 'retry', 'regenerate', 'regenerate response', 'share', 'edit', 'like', 'dislike', 'listen',
  'read aloud', 'stop', 'send', 'sources', 'show thinking', 'hide thinking', 'show reasoning', 'hide reasoning',
  'thinking', 'memory updated',
]);

function isReadableChatGPTLine(line) {
  const f = normalizeChatGPTStatusLine(line);
  if (!f || CHATGPT_UI_LABELS.has(f)) return false;
  if (/^(?:thought|worked) for\b/.test(f)) return false;
  if (isChatGPTMemoryStatusText(line) || isChatGPTDurationStatusText(line) || isBulletOnly(f)) return false;
  if (/^chatgpt(?: said)?\s*[:\uff1a]?$/.test(f)) return false;
  return !f.startsWith('chatgpt can make mistakes');
}

function cleanChatGPTLines(lines) {
  const kept = lines.map((line) => line.trim()).filter(isReadableChatGPTLine);
  return stripChatGPTSpeakerPrefix(kept.join('\n').replace(/\n{3,}/g, '\n\n').trim());
}

// Below a "Thought for" divider only the final answer counts; while it is shorter than 8
// characters it is not there yet, and the opener above the divider must not be spoken.
export function cleanChatGPTAssistantText(text) {
  const lines = normalizeChatGPTThoughtDividerText(text).split('\n');
  const divider = lines.findIndex(startsWithThoughtFor);
  if (divider < 0) return cleanChatGPTLines(lines);
  const answer = cleanChatGPTLines(lines.slice(divider + 1));
  return answer.length >= 8 ? answer : '';
}

const PROGRESS_PHRASES = new RegExp('\\b(?:first finding|quick finding|initial finding|checking whether'
  + "|i'm going to|i\\s+am going to|i'm checking|i\\s+am checking|i'll check|i\\s+will check|let me check"
  + "|i'll compare|i\\s+will compare|i'll review|i\\s+will review)\\b");
const STATUS_WORDS = new RegExp('\\b(?:verify|check|checking|look|looking|search|searching|sanity|pin|dig|compare'
  + '|confirm|separate|pull|find|review|inspect|test|testing|current|official|policy|source|sources|doc|docs'
  + '|language|keep it tight|syntax|diff|patch|patched|harden|hardened)\\b');
const SELF_LEAD = /^(?:i'll|i\s+will|i'm|i\s+am|let me)\b/;
const ACK_LEAD = /^(?:yep|yes|yeah|got it|understood|right|brother)[,\s\u2014-]+/;
const SELF_ANYWHERE = /(?:^|[^\w'])(?:i'm|i\s+am|i'll|i\s+will|let me)\b/;

// Progress chatter a reasoning model writes before its real answer.
export function looksLikeChatGPTPreAnswerStatus(text) {
  const t = normalize(text);
  const chunk = t.slice(0, 900);
  if (PROGRESS_PHRASES.test(chunk)) return true;
  if (SELF_LEAD.test(t) && STATUS_WORDS.test(chunk)) return true;
  return ACK_LEAD.test(t) && STATUS_WORDS.test(chunk) && SELF_ANYWHERE.test(chunk);
}

// ---- page readers ----

export function createChatGPTPage({ window: win }) {
  const doc = win.document;

  function usablePromptCandidate(el) {
    if (!isElement(el)) return null;
    if (isEditable(el) && isVisible(el)) return el;
    const inner = queryOne(el, EDITABLE_INSIDE);
    return inner && isVisible(inner) ? inner : null;
  }

  function viewportHeight() {
    const inner = Number(win.innerHeight);
    if (inner > 0) return inner;
    const client = doc.documentElement ? Number(doc.documentElement.clientHeight) : 0;
    return client > 0 ? client : 1000;
  }

  function getChatGPTPromptBox() {
    try {
      for (const selector of PROMPT_DIRECT) {
        for (const el of queryAll(doc, selector)) {
          const usable = usablePromptCandidate(el);
          if (usable) return usable;
        }
      }
      const roots = uniqueElements(PROMPT_ROOTS.flatMap((selector) => queryAll(doc, selector)));
      for (const root of roots) {
        for (const selector of PROMPT_IN_ROOT) {
          for (const el of queryAll(root, selector)) {
            const usable = usablePromptCandidate(el);
            if (usable) return usable;
          }
        }
      }
      const limit = viewportHeight() * 0.45;
      for (const selector of PROMPT_PAGE_FALLBACKS) {
        for (const el of queryAll(doc, selector)) {
          if (!isVisible(el) || isInside(el, NOT_A_COMPOSER) || box(el).bottom < limit) continue;
          const usable = usablePromptCandidate(el);
          if (usable) return usable;
        }
      }
    } catch {
      // a page in the middle of re-rendering: no composer this time
    }
    return null;
  }

  function searchUnitRole(el) {
    for (const name of ['data-content-search-unit-key', 'data-chatgpt-search-unit-key']) {
      const key = attr(el, name).toLowerCase();
      if (key.endsWith(':user')) return 'user';
      if (key.endsWith(':assistant')) return 'assistant';
    }
    return '';
  }

  function getChatGPTMessageRole(el) {
    if (!isElement(el)) return '';
    if (attr(el, 'data-user-message-bubble') === 'true') return 'user';
    const unit = searchUnitRole(el);
    if (unit) return unit;
    if (attr(el, 'data-markdown-text-style').toLowerCase() === 'assistant-message') return 'assistant';
    const own = firstAttr(el, ['data-turn', ...ROLE_ATTRIBUTES]);
    if (own === 'user' || own === 'assistant') return own;
    const inner = queryOne(el, ROLE_DESCENDANTS);
    if (!inner) return '';
    const innerRole = firstAttr(inner, ROLE_ATTRIBUTES);
    if (innerRole === 'user' || innerRole === 'assistant') return innerRole;
    if (attr(inner, 'data-user-message-bubble') === 'true') return 'user';
    const innerUnit = searchUnitRole(inner);
    if (innerUnit) return innerUnit;
    if (attr(inner, 'data-markdown-text-style').toLowerCase() === 'assistant-message') return 'assistant';
    return '';
  }

  // The outermost turns with their roles, in document order. An element is dropped when an
  // ancestor of the same role is in the set; asking each element's ancestors keeps this linear
  // in the number of turns (the observer counts user turns on every mutation batch).
  function messageTurns() {
    const current = CURRENT_SHELLS.flatMap((selector) => queryAll(doc, selector));
    const older = OLDER_ROLE_NODES.flatMap((selector) => queryAll(doc, selector))
      .map((el) => closest(el, TURN_SHELL) || el);
    const roles = new Map();
    for (const el of uniqueElements([...current, ...older])) {
      const role = getChatGPTMessageRole(el);
      if (role === 'user' || role === 'assistant') roles.set(el, role);
    }
    const outer = [];
    for (const [el, role] of roles) {
      let nested = false;
      for (let node = el.parentElement; node && !nested; node = node.parentElement) nested = roles.get(node) === role;
      if (!nested) outer.push(el);
    }
    return sortInDomOrder(outer).map((el) => ({ el, role: roles.get(el) }));
  }

  function getChatGPTMessageElements() {
    try {
      return messageTurns().map((t) => t.el);
    } catch {
      return [];
    }
  }

  const hiddenByAttributes = (node) => node.hidden === true || hasAttr(node, 'inert') || attr(node, 'aria-hidden') === 'true';

  function hidesContent(node) {
    if (hiddenByAttributes(node)) return true;
    const style = computedStyle(node);
    return Boolean(style) && (style.display === 'none' || style.visibility === 'hidden' || style.opacity === '0');
  }

  // memo (optional, for one scan of many turns): node -> whether it and its ancestors up to
  // the body show their content. Turns share most of their ancestors, so each is styled once.
  function chatGPTModernVisible(el, scanMemo = null) {
    if (!isElement(el) || !el.isConnected || !isVisible(el)) return false;
    const memo = scanMemo instanceof Map ? scanMemo : null;
    if (el === doc.body) return true;
    // isVisible has read the element's own style; its attributes and its ancestors remain.
    if (hiddenByAttributes(el)) return false;
    const visited = [];
    let shown = true;
    for (let node = el.parentElement; node && node !== doc.body && node.nodeType === 1; node = node.parentElement) {
      const known = memo ? memo.get(node) : undefined;
      if (known !== undefined) {
        shown = known;
        break;
      }
      visited.push(node);
      if (hidesContent(node)) {
        shown = false;
        break;
      }
    }
    if (memo) for (const node of visited) memo.set(node, shown);
    return shown;
  }

  function chatGPTModernUsers() {
    const users = new Map();
    const memo = new Map();
    for (const el of queryAll(doc, '[data-chatgpt-search-unit-key$=":user"]')) {
      const m = MODERN_USER_KEY.exec(attr(el, 'data-chatgpt-search-unit-key'));
      if (!m || !chatGPTModernVisible(el, memo)) continue;
      // A repeated id keeps its first position and takes the later element.
      users.set(m[1], el);
    }
    return users;
  }

  function chatGPTModernFinals(promptId) {
    const memo = new Map();
    return queryAll(doc, '[data-chatgpt-assistant-response]').filter((el) => {
      const m = MODERN_ASSISTANT_KEY.exec(attr(el, 'data-chatgpt-search-unit-key'));
      return Boolean(m) && m[1] === promptId && chatGPTModernVisible(el, memo);
    });
  }

  function chatGPTModernFinalText(promptId) {
    const finals = chatGPTModernFinals(promptId);
    const last = finals[finals.length - 1];
    if (!last || !hasAttr(last, 'data-final-response')) return null;
    const body = queryOne(last, '[data-response-body]');
    if (!body) return null;
    const text = textWithoutCodeInterface(body).trim();
    let id = attr(body, 'data-response-body').trim();
    if (!id) id = [...new Set(attr(last, 'data-chatgpt-search-message-ids').split(/\s+/).filter(Boolean))].join(' ');
    return text && id ? { text, id, el: body } : null;
  }

  function mentionsStatus(el) {
    const pattern = /memory\s*updated|thought\s*for|worked\s*for/i;
    if (pattern.test(el.textContent || '')) return true;
    const labelled = [el, ...queryAll(el, '[aria-label], [title]')];
    return labelled.some((node) => pattern.test(attr(node, 'aria-label')) || pattern.test(attr(node, 'title')));
  }

  const dividerLine = () => `\n${CHATGPT_FINAL_ANSWER_DIVIDER}\n`;

  // Memory notes vanish and duration statuses become the divider, so the answer below a
  // "Thought for" line can be told from the opener above it. Needs layout for line breaks.
  function getChatGPTAssistantDomText(el) {
    const fallback = renderedText(el);
    if (!isElement(el)) return fallback;
    let host = null;
    try {
      if (!mentionsStatus(el)) return textWithoutCodeInterface(el);
      const copy = el.cloneNode(true);
      for (const node of codeBlockInterface(copy)) node.remove();
      const walker = doc.createTreeWalker(copy, 4 /* text nodes */);
      const texts = [];
      for (let n = walker.nextNode(); n; n = walker.nextNode()) texts.push(n);
      for (const node of texts) {
        if (isChatGPTMemoryStatusText(node.data)) node.data = '';
        else if (isChatGPTDurationStatusText(node.data)) node.data = dividerLine();
      }
      const elements = [copy, ...queryAll(copy, '*')].reverse();
      for (const node of elements) {
        const labels = [attr(node, 'aria-label'), attr(node, 'title')].filter((l) => l.trim());
        const whole = node.textContent || '';
        if (labels.some(isChatGPTMemoryStatusText) || isChatGPTMemoryStatusText(whole)) {
          if (node === copy) return '';
          node.remove();
        } else if (labels.some(isChatGPTDurationStatusText) || isChatGPTDurationStatusText(whole)) {
          if (node === copy) return dividerLine();
          node.replaceWith(doc.createTextNode(dividerLine()));
        }
      }
      const width = Math.round(box(el).width);
      host = doc.createElement('div');
      host.setAttribute('data-ai-sayvo-sanitizer', 'chatgpt-status');
      host.setAttribute('style', [
        'position: fixed', 'left: -100000px', 'top: 0', `width: ${width > 0 ? Math.max(320, width) : 800}px`,
        'opacity: 0', 'pointer-events: none', 'z-index: -2147483648', 'contain: layout paint',
      ].join('; '));
      host.append(copy);
      doc.documentElement.append(host);
      return renderedText(copy);
    } catch {
      return fallback;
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

  function getAssistantContainerCandidates(el) {
    if (!isElement(el)) return [];
    const out = [el];
    // A turn is never widened: a larger container could merge user and assistant text.
    if (matches(el, TURN_SHELL)) return out;
    for (const selector of ASSISTANT_SHELLS) {
      const shell = closest(el, selector);
      if (shell && getChatGPTMessageRole(shell) === 'assistant') out.push(shell);
    }
    const turns = getChatGPTMessageElements();
    let node = el.parentElement;
    for (let i = 0; i < 4 && node && !['MAIN', 'BODY', 'HTML'].includes(node.tagName); i += 1) {
      const holdsUser = turns.some((t) => t !== el && contains(node, t) && getChatGPTMessageRole(t) === 'user');
      if (!holdsUser) out.push(node);
      node = node.parentElement;
    }
    return uniqueElements(out);
  }

  function hasClientRects(el) {
    try {
      return el.getClientRects().length > 0;
    } catch {
      return false;
    }
  }

  // Hidden controls never count: ChatGPT keeps a hidden stop button in some layouts.
  function isChatGPTBusy() {
    try {
      for (const button of queryAll(doc, 'button')) {
        if (!hasClientRects(button) || !isVisible(button)) continue;
        const label = getLabel(button);
        if (label === 'stop' || label.includes('stop generating') || label.includes('stop streaming')
            || label.includes('stop response')) return true;
      }
      const t = normalize(renderedText(queryOne(doc, 'main') || doc.body));
      return t.includes('updating memory') || t.endsWith('thinking') || t.endsWith('analyzing image');
    } catch {
      return false;
    }
  }

  function getChatGPTUserTurns() {
    try {
      return messageTurns().filter((t) => t.role === 'user').map((t) => t.el);
    } catch {
      return [];
    }
  }

  // Modern turns unmount while scrolling; a modern page with none mounted counts 0.
  function getChatGPTUserCount() {
    const modern = chatGPTModernUsers().size;
    if (modern > 0) return modern;
    if (queryOne(doc, '[data-chatgpt-search-unit-key]')) return 0;
    return getChatGPTUserTurns().length;
  }

  return {
    getChatGPTPromptBox,
    getChatGPTMessageRole,
    getChatGPTMessageElements,
    chatGPTModernVisible,
    chatGPTModernUsers,
    chatGPTModernFinals,
    chatGPTModernFinalText,
    getChatGPTAssistantDomText,
    getAssistantContainerCandidates,
    isChatGPTBusy,
    getChatGPTUserTurns,
    getChatGPTUserCount,
    normalizeChatGPTThoughtDividerText,
    stripChatGPTSpeakerPrefix,
    cleanChatGPTThoughtStatusForManualRead,
    cleanChatGPTAssistantText,
    looksLikeChatGPTPreAnswerStatus,
  };
}

// ---- manual reads: Repeat and Re-read from here ----

const ANSWER_BODY = '.markdown, .prose, [class*="markdown"]';
const CONVERSATION = /\/c\/[^/]+/;
const usable = (text) => Boolean(text) && !isJunkText(text);

// The current layout: only finished answer bodies can be pointed at.
function modernManualCandidates(page, doc) {
  const candidates = [];
  const taken = new Set();
  const memo = new Map();
  for (const answer of queryAll(doc, '[data-chatgpt-assistant-response]')) {
    if (!hasAttr(answer, 'data-final-response') || !page.chatGPTModernVisible(answer, memo)) continue;
    const body = queryOne(answer, '[data-response-body]');
    if (!body || taken.has(body) || !isVisible(body)) continue;
    const text = renderedText(body).trim();
    if (!usable(text)) continue;
    taken.add(body);
    const b = box(body);
    candidates.push({ el: body, text, top: b.top, bottom: b.bottom });
  }
  return candidates;
}

const CHATGPT_MANUAL_READ = Object.freeze({
  elements: (page, root) => page.getChatGPTMessageElements()
    .filter((el) => root.contains(el) && page.getChatGPTMessageRole(el) === 'assistant'),
  // One answer body is the answer. A reasoning reply has two (the opener, then the answer
  // below its "Thought for" divider): the whole turn is read, and the manual-read cleaning
  // keeps what follows the divider.
  text: (page, el) => {
    const bodies = outermostOnly(queryAll(el, ANSWER_BODY));
    const body = bodies.length === 1 ? bodies[0] : el;
    return cleanChatGPTThoughtStatusForManualRead(page.getChatGPTAssistantDomText(body));
  },
  // Only inside a conversation; on the current layout, only the last prompt's final answer.
  newest: (page, win) => {
    if (!CONVERSATION.test(win.location.pathname)) return '';
    const users = page.chatGPTModernUsers();
    if (users.size === 0 && !queryOne(win.document, '[data-chatgpt-search-unit-key]')) return null;
    const ids = [...users.keys()];
    const final = ids.length ? page.chatGPTModernFinalText(ids[ids.length - 1]) : null;
    return final && usable(final.text) ? final.text : '';
  },
  readFromHere: (page, doc) => (queryOne(doc, '[data-chatgpt-assistant-response]') ? modernManualCandidates(page, doc) : null),
  clean: cleanChatGPTThoughtStatusForManualRead,
});

// ---- Voice Mode ----

// The temporary conversation address, before the server names the chat.
export function hfTemporary(route) {
  let decoded = String(route || '');
  try {
    decoded = decodeURIComponent(decoded);
  } catch {
    // keep the raw path
  }
  return decoded.toLowerCase().startsWith('/c/local-chatgpt:');
}

const squash = (text) => cleanSpeechText(text).replace(/\s+/g, ' ').trim();

// A user turn that was not there before the send holds the text Voice Mode sent.
function newTurnHoldsSent(session, page) {
  if (!page || typeof page.chatGPTModernUsers !== 'function') return false;
  const before = new Set(session.users || []);
  const want = squash(session.sent);
  return Boolean(want) && [...page.chatGPTModernUsers()].some(([id, el]) => !before.has(id) && squash(el.textContent) === want);
}

// A new chat starts on "/", moves to a temporary address and then to its own one.
const CHATGPT_VOICE_ROUTES = Object.freeze({
  isBlank: (route) => route === '/',
  knownTurns: (page) => (page && typeof page.chatGPTModernUsers === 'function' ? [...page.chatGPTModernUsers().keys()] : null),
  newChat: ({ session, from, to, page }) => {
    if (!to.startsWith('/c/')) return null;
    if (from === '/' && hfTemporary(to)) return 'adopt, still first';
    if ((from === '/' || hfTemporary(from)) && !hfTemporary(to)) return newTurnHoldsSent(session, page) ? 'adopt' : 'wait';
    return null;
  },
});

// A stop control shown anywhere on the page means ChatGPT is generating.
function isGeneratingForVoice(win) {
  return [...win.document.querySelectorAll('[data-testid="stop-button"], button[aria-label="Stop generating"]')].some((b) => {
    const r = b.getBoundingClientRect();
    const style = win.getComputedStyle(b);
    return !b.hidden && style.display !== 'none' && style.visibility !== 'hidden' && (r.width > 0 || r.height > 0);
  });
}

// ChatGPT has a watcher of its own (connectors/chatgpt.js) on its own page reader.
export const CHATGPT_SITE = Object.freeze({
  dock: DOCK.chatgpt,
  id: 'chatgpt',
  label: 'ChatGPT',
  watcher: 'chatgpt',
  // Only ChatGPT's own composer rule: an editable artifact or canvas never gets dictation.
  composerOnly: true,
  createComposerFinder: ({ window: win }) => {
    const page = createChatGPTPage({ window: win });
    return { findComposer: () => page.getChatGPTPromptBox() };
  },
  // The editor raises its own input event for inserted text; a second one duplicates it.
  editorRaisesInput: true,
  manualRead: CHATGPT_MANUAL_READ,
  voiceRoutes: CHATGPT_VOICE_ROUTES,
  voiceGenerating: isGeneratingForVoice,
  // Voice Mode and the language request press Enter in the editor once its send button is
  // ready; a new user turn holding the text confirms the send (the watcher sees it itself).
  voiceSend: { enterWhenReady: true, userTurns: (page) => page.chatGPTModernUsers() },
});
