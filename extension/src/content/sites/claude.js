// What the content script knows about Claude's page. Claude renders each answer as a custom
// element with markdown bodies and also keeps hidden accessibility copies of it (a preview
// that begins "Claude responded", screen-reader text, timestamps): only the rendered answer
// may be read.
import { fingerprint, cleanCandidateText, isJunkText, normalize } from '../text.js';
import { getLabel, isVisible, querySelectorAllDeep } from '../dom.js';
import { log } from '../../shared/log.js';
import {
  FLOATING_CONTROL_OR_HIDDEN, attr, box, computedStyle, findLast, isEditable, isElement, isInside, matches, outermostOnly, queryAll,
  renderedText, sortInDomOrder,
} from './page-reading.js';
import { codeBlockInterface } from './code-blocks.js';
import { DOCK } from './dock-anchors.js';

// Composer: the chat input (and its server-rendered twin), its ProseMirror editor, then any editor.
export const CLAUDE_INPUT_SELECTORS = Object.freeze([
  '[data-testid="chat-input"]',
  '[data-testid="chat-input-ssr"]',
  '[data-testid="chat-input"] .ProseMirror',
  '[data-testid="chat-input-ssr"] .ProseMirror',
  '.ProseMirror[contenteditable="true"]',
  '.ProseMirror[contenteditable]',
  'div[contenteditable="true"]',
  'textarea',
  '[role="textbox"]',
]);

// The composer as dictation finds it on Claude: an editable chat input of a usable size.
const CLAUDE_COMPOSER_SELECTORS = [
  '[data-testid="chat-input"][contenteditable]',
  '[data-testid="chat-input"][role="textbox"]',
  'textarea[data-testid="chat-input"]',
  '[data-testid="chat-input"] .ProseMirror[contenteditable]',
  '[data-testid="chat-input"] [contenteditable]',
  '[data-testid="chat-input"] [role="textbox"]',
  '[data-testid="chat-input"] textarea',
  '[data-testid="chat-input-ssr"][contenteditable]',
  '[data-testid="chat-input-ssr"] .ProseMirror[contenteditable]',
  '[data-testid="chat-input-ssr"] [contenteditable]',
  '.ProseMirror[contenteditable="true"]',
  '.ProseMirror[contenteditable]',
];

// Answer elements, most specific first. Current page: <assistant-message> holding the
// transcript engine root and a .standard-markdown body; then the design-system message
// (data-cds) and reply-text markers; then role attributes and test ids of older pages.
const CLAUDE_ANSWER_SELECTORS = [
  'assistant-message [data-transcript-engine-root] .standard-markdown',
  'assistant-message .standard-markdown',
  'assistant-message .prose',
  'assistant-message [data-transcript-engine-root]',
  'assistant-message',
  '[data-cds="AssistantMessage"] [data-perf-reply-text]',
  '[data-cds="AssistantMessage"]',
  '[data-perf-reply-text]',
  '[data-message-author-role="assistant"]',
  '[data-role="assistant"]',
  '[data-testid="conversation-turn-assistant"]',
  '[data-testid="message-assistant"]',
  '.font-claude-response',
];
const CLAUDE_BODY = '.standard-markdown,.prose,[data-perf-reply-text],.font-claude-response';
const CLAUDE_EXCLUDED = "[hidden],[inert],.sr-only,.visually-hidden,[class*='sr-only'],[class*='visually-hidden'],"
  + "time,[role='status'],[data-testid*='timestamp'],[data-testid*='message-time'],button,[role='button'],svg,script,style";
const BLOCK_TAGS = new Set(['P', 'DIV', 'SECTION', 'ARTICLE', 'H1', 'H2', 'H3', 'H4', 'H5', 'H6', 'LI', 'UL', 'OL',
  'PRE', 'BLOCKQUOTE', 'TR', 'TABLE', 'HR']);

// Pages without answer markers: answers are found above their copy / retry / thumbs row.
const ROW_ACTION = /read.aloud|listen|retry|regenerate|thumbs.up|thumbs.down|good.response|bad.response/;
const ROW_SKIP = '#tovik-local-voice-control,nav,header,aside,form,[hidden],[inert]';
const NOT_ANSWER_BLOCK = "button,nav,header,aside,form,[data-testid*='user-message'],[data-message-author-role='user']";
const ANSWER_BLOCK_MUST_NOT_HOLD = "[data-testid*='user-message'],[data-message-author-role='user'],"
  + "[contenteditable='true'],button,[role='button']";

// User turns, for noticing a prompt the connector did not see being sent.
const CLAUDE_USER_TURNS = [
  '[data-message-author-role="user"]',
  '[data-role="user"]',
  '[data-testid="user-message"]',
  '[data-testid*="user-message"]',
  '[data-testid*="human-message"]',
];

// A stop control in the composer zone means Claude is generating.
export const CLAUDE_STOP_LABELS = new Set(['stop', 'stop generating', 'stop generation', 'stop response', 'stop streaming',
  'stop responding', 'cancel response', 'interrupt generation']);
export const CLAUDE_STOP_TEST_IDS = new Set(['stop-button', 'stop-generation-button']);

// The accessibility preview line that repeats the start of the answer.
export function dropClaudePreview(text) {
  const lines = String(text ?? '').split('\n');
  const m = /^claude responded\s*:(.*)$/i.exec(lines[0] || '');
  if (!m) return text;
  const preview = m[1].trim();
  const rest = lines.slice(1).join('\n').trim();
  if (preview && !normalize(rest).startsWith(normalize(preview))) return `${preview}\n${rest}`.trim();
  return rest;
}

const TRAILING_TIME = /^(?:just now|\d+\s+(?:second|minute|hour)s?\s+ago)$/i;

export function createClaudeReader({ window: win }) {
  const doc = win.document;

  function isExcluded(node) {
    if (!isElement(node)) return true;
    if (matches(node, CLAUDE_EXCLUDED)) return true;
    const style = computedStyle(node);
    if (!style) return false;
    if (style.display === 'none' || style.visibility === 'hidden' || style.visibility === 'collapse'
        || style.opacity === '0') return true;
    // The visually-hidden pattern: absolutely placed, clipped away, at most 2 pixels wide.
    const clipped = (style.clip && style.clip !== 'auto') || style.clipPath === 'inset(50%)';
    return style.position === 'absolute' && Boolean(clipped) && box(node).width <= 2;
  }

  // skip: the code-block captions and controls of the answer being read.
  function nodeText(node, skip) {
    if (!node) return '';
    if (node.nodeType === 3) return node.nodeValue || '';
    if (node.nodeType !== 1 || isExcluded(node) || skip.has(node)) return '';
    if (node.tagName === 'BR') return '\n';
    let inner = '';
    for (const child of node.childNodes) inner += nodeText(child, skip);
    return BLOCK_TAGS.has(node.tagName) ? `\n${inner}\n` : inner;
  }

  function excludedBelow(el, node) {
    for (let n = node; n && n !== el; n = n.parentElement) if (isExcluded(n)) return true;
    return false;
  }

  function getClaudeAnswerText(el) {
    if (!isElement(el)) return '';
    try {
      const bodies = outermostOnly(queryAll(el, CLAUDE_BODY).filter((b) => !excludedBelow(el, b)));
      const skip = new Set(codeBlockInterface(el));
      const source = bodies.length ? bodies.map((b) => nodeText(b, skip)).join('\n') : nodeText(el, skip);
      let text = dropClaudePreview(cleanCandidateText(source));
      if (!bodies.length && !matches(el, CLAUDE_BODY)) {
        const lines = text.split('\n');
        if (lines.length && TRAILING_TIME.test(lines[lines.length - 1].trim())) lines.pop();
        text = lines.join('\n').trim();
      }
      return text;
    } catch {
      return '';
    }
  }

  function isAnswerText(text) {
    return text.length >= 2 && text.length < 30000 && !isJunkText(text);
  }

  function answersBySelector(root) {
    for (const selector of CLAUDE_ANSWER_SELECTORS) {
      const found = querySelectorAllDeep(selector, root).filter((el) => isVisible(el)
        && !isInside(el, "nav,header,footer,aside,form,button,[role='button']")
        && isAnswerText(getClaudeAnswerText(el)));
      if (found.length) return sortInDomOrder(found);
    }
    return [];
  }

  function actionLabel(button) {
    return ['aria-label', 'title', 'data-testid', 'data-state'].map((n) => attr(button, n)).join(' ').toLowerCase();
  }

  function answerAboveRow(row) {
    let current = row;
    for (let i = 0; i < 5; i += 1) {
      const parent = current.parentElement;
      if (!parent || matches(parent, "main,body,html,[role='main']")) return null;
      const before = [];
      for (const child of parent.children) {
        if (child === current) break;
        before.push(child);
      }
      const blocks = before.filter((child) => isVisible(child)
        && !matches(child, NOT_ANSWER_BLOCK)
        && queryAll(child, ANSWER_BLOCK_MUST_NOT_HOLD).length === 0
        && (matches(child, 'p,pre,ul,ol,blockquote') || queryAll(child, 'p,pre,ul,ol,blockquote').length > 0)
        && !isJunkText(getClaudeAnswerText(child)));
      if (blocks.length === 1) return blocks[0];
      if (blocks.length > 1) return null;
      current = parent;
    }
    return null;
  }

  function answersByActionRows() {
    const found = [];
    for (const button of queryAll(doc, "button,[role='button']")) {
      if (!isVisible(button) || isInside(button, ROW_SKIP)) continue;
      const label = actionLabel(button);
      if (!label.includes('copy') && !label.includes('clipboard')) continue;
      let level = button.parentElement;
      for (let i = 0; i < 5 && level; i += 1) {
        const buttons = queryAll(level, "button,[role='button']");
        if (buttons.length > 12) break;
        if (buttons.some((b) => ROW_ACTION.test(actionLabel(b)))) {
          const answer = answerAboveRow(level);
          if (answer) found.push(answer);
          break;
        }
        level = level.parentElement;
      }
    }
    return sortInDomOrder(found);
  }

  // Every reply, oldest first: a complete markdown body is preferred to a nested paragraph
  // or a whole-page wrapper.
  function getClaudeVerifiedAssistantElements(root) {
    try {
      const start = root || doc;
      let found = answersBySelector(start);
      // Claude can mount its chat outside "main".
      if (!found.length && start !== doc) found = answersBySelector(doc);
      if (!found.length) found = answersByActionRows();
      return found;
    } catch {
      return [];
    }
  }

  function getClaudeUserTurnFingerprint() {
    try {
      // Runs on every mutation batch while idle: only the turns from the newest back to the
      // first shown one are examined.
      const turns = sortInDomOrder(queryAll(doc, CLAUDE_USER_TURNS.join(', ')));
      const last = findLast(turns, (el) => isVisible(el) && !isInside(el, "nav,header,aside,form,[role='navigation']"));
      const text = last ? cleanCandidateText(renderedText(last)) : '';
      return text.length >= 2 ? fingerprint(text) : '';
    } catch {
      return '';
    }
  }

  function findClaudeComposer() {
    for (const selector of CLAUDE_COMPOSER_SELECTORS) {
      for (const el of querySelectorAllDeep(selector, doc)) {
        const b = box(el);
        if (isVisible(el) && b.width >= 120 && b.height >= 18 && isEditable(el)) return el;
      }
    }
    return null;
  }

  return {
    getClaudeAnswerText,
    getClaudeVerifiedAssistantElements,
    getClaudeUserTurnFingerprint,
    findClaudeComposer,
  };
}

// Claude as the generic connector reads it: the composer is the one dictation writes into,
// replies are the verified answer bodies, and only a stop control in the composer zone
// means Claude is generating (its page text is never consulted). A new user turn arms the
// wait only after recent typing in the composer: a conversation opened from the sidebar
// also shows new user turns.
function createClaudeSiteReader({ window: win, getPromptBoxBySelectors, findPromptInput }) {
  const doc = win.document;
  const claude = createClaudeReader({ window: win });
  let lastBlocker = null;

  function getPromptBox() {
    if (findPromptInput) return findPromptInput() || null;
    return claude.findClaudeComposer() || getPromptBoxBySelectors();
  }

  function isBusy() {
    let prompt;
    try {
      prompt = getPromptBox();
    } catch {
      prompt = null;
    }
    // Without the composer nothing may be spoken until it is back.
    if (!prompt) return true;
    const p = box(prompt);
    let blocker = null;
    // Every test must hold; the composer zone goes first because it rules out the copy and
    // retry buttons of every reply on the page with one box read each.
    for (const button of queryAll(doc, "button,[role='button']")) {
      const b = box(button);
      if (b.left < p.left - 100 || b.right > p.right + 160 || b.top < p.top - 100 || b.bottom > p.bottom + 150) continue;
      if (!isVisible(button) || button.disabled === true || attr(button, 'aria-disabled') === 'true') continue;
      if (isInside(button, FLOATING_CONTROL_OR_HIDDEN)) continue;
      const label = getLabel(button);
      const testId = attr(button, 'data-testid');
      if (CLAUDE_STOP_LABELS.has(label) || CLAUDE_STOP_TEST_IDS.has(testId)) {
        blocker = `${label} / ${testId}`;
        break;
      }
    }
    const shown = blocker || 'none';
    if (shown !== lastBlocker) {
      lastBlocker = shown;
      log('Claude composer generation blocker:', shown);
    }
    return blocker !== null;
  }

  return {
    getPromptBox,
    candidateElements: (root) => claude.getClaudeVerifiedAssistantElements(root),
    answerText: (el) => claude.getClaudeAnswerText(el),
    isBusy,
    userTurnFingerprint: () => claude.getClaudeUserTurnFingerprint(),
    exports: claude,
  };
}

export const CLAUDE_SITE = Object.freeze({
  dock: DOCK.claude,
  id: 'claude',
  label: 'Claude',
  watcher: 'generic',
  inputSelectors: CLAUDE_INPUT_SELECTORS,
  createReader: createClaudeSiteReader,
  createComposerFinder: ({ window: win }) => {
    const claude = createClaudeReader({ window: win });
    return { findComposer: () => claude.findClaudeComposer() };
  },
  // Claude's composer sits in a footer element.
  footerComposer: true,
  routeSuppressMs: 650,
  // One send raises a key, a click and a form submit: arms within this time are one.
  doubleArmMs: 500,
  userTurnArms: 'after typing',
  userTurnSelectors: ['user-message', '[data-testid="user-message"]'],
  // Repeat and Re-read from here take the verified answer bodies, read without their hidden copies.
  manualRead: {
    elements: (page, root) => page.getClaudeVerifiedAssistantElements(root),
    text: (page, el) => page.getClaudeAnswerText(el),
  },
  // Voice Mode never presses Enter here: without a recognisable send button it fails.
  voiceSend: { requireButton: true },
  armOnFormSubmit: true,
  // The address is checked on every settle check, not only on page updates.
  watchRoute: true,
  traceWaits: true,
});
