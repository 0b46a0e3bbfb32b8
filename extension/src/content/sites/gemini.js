// What the content script knows about Gemini's page. Gemini nests its editor in custom
// elements with shadow roots, and can expose a whole accessibility transcript ("You said" /
// "Gemini said" lines) around its answers: only the newest Gemini answer may be read, and
// nothing while the newest label is the user's.
import { getDeepActiveElement, getLabel, isVisible, querySelectorAllDeep, uniqueElements } from '../dom.js';
import { cleanCandidateText, isJunkText, normalize } from '../text.js';
import {
  FLOATING_CONTROL_OR_HIDDEN, attr, box, isDisabledButton, isInside, renderedText, searchRoot, sortCandidatesByPosition,
} from './page-reading.js';
import { DOCK } from './dock-anchors.js';
import { dispatchTextInputEvents, setNativeValue } from '../prompt/prompt-input.js';

// Composer: the rich-textarea / bard-text-input custom elements, their Quill editor, then
// labelled editors of other page versions, then any editor.
export const GEMINI_INPUT_SELECTORS = Object.freeze([
  'rich-textarea',
  'bard-text-input',
  'div[aria-label*="Ask Gemini" i]',
  'div[data-placeholder*="Ask Gemini" i]',
  'rich-textarea div[contenteditable]',
  'div.ql-editor[contenteditable]',
  '.ql-editor[contenteditable]',
  '.textarea[contenteditable]',
  '[contenteditable="plaintext-only"]',
  'div[contenteditable="true"][aria-label*="Enter a prompt" i]',
  'div[contenteditable="true"][aria-label*="Ask Gemini" i]',
  '[role="textbox"][aria-label*="Enter a prompt" i]',
  '[role="textbox"][aria-label*="Ask Gemini" i]',
  '[role="textbox"]',
  'div[contenteditable]',
  'textarea',
]);

// Reply bodies for the site table's selector path (and Repeat): <message-content> and the
// model-response ids of the current page, then markdown and articles of older versions.
export const GEMINI_ASSISTANT_SELECTORS = Object.freeze([
  'message-content',
  'main message-content',
  '[id^="model-response-message-content"]',
  '[data-response-index]',
  '[data-test-id*="response"]',
  '.model-response-text',
  'main [class*="markdown"]',
  'main article',
  'article',
]);

// The specific answer nodes, never a transcript wrapper.
const GEMINI_ANSWER_SELECTORS = [
  'message-content',
  'main message-content',
  '[id^="model-response-message-content"]',
  '.model-response-text',
  '[data-test-id*="response"]',
];
const GEMINI_NOT_ANSWER = "nav, header, aside, form, textarea, input, button, [role='button'], [role='navigation']";

function transcriptLabel(line) {
  const n = normalize(line).replace(/[:\uff1a]$/, '');
  if (n === 'you said') return { who: 'user', inline: false };
  if (n === 'gemini said') return { who: 'assistant', inline: false };
  if (/^you said\s*[:\uff1a]/i.test(line)) return { who: 'user', inline: true };
  if (/^gemini said\s*[:\uff1a]/i.test(line)) return { who: 'assistant', inline: true };
  return null;
}

// The newest Gemini answer inside a text, or the empty text while the user spoke last.
export function cleanGeminiAssistantText(text) {
  const cleaned = cleanCandidateText(text);
  if (!cleaned) return '';
  const lines = cleaned.split('\n').map((l) => l.trim()).filter(Boolean);
  const labels = lines.map(transcriptLabel);
  if (labels.some(Boolean)) {
    const lastUser = labels.map((l) => l && l.who === 'user').lastIndexOf(true);
    const lastAssistant = labels.map((l) => l && l.who === 'assistant').lastIndexOf(true);
    if (lastAssistant < 0 || lastUser > lastAssistant) return '';
    const answer = [];
    if (labels[lastAssistant].inline) {
      answer.push(lines[lastAssistant].replace(/^gemini said\s*[:\uff1a]\s*/i, ''));
    }
    for (let i = lastAssistant + 1; i < lines.length && !labels[i]; i += 1) answer.push(lines[i]);
    return cleanCandidateText(answer.join('\n'));
  }
  return cleaned.replace(/^gemini said\s*[:\uff1a]?\s*/i, '').trim();
}

export function createGeminiReader({ window: win }) {
  const doc = win.document;

  function getGeminiAssistantTextCandidates() {
    try {
      const root = searchRoot(doc);
      const els = uniqueElements(GEMINI_ANSWER_SELECTORS.flatMap((s) => querySelectorAllDeep(s, root)))
        .filter((el) => isVisible(el) && !isInside(el, GEMINI_NOT_ANSWER));
      const candidates = [];
      for (const el of els) {
        const text = cleanGeminiAssistantText(renderedText(el));
        if (!text || isJunkText(text) || text.length >= 30000) continue;
        const b = box(el);
        candidates.push({ el, text, bottom: b.bottom, top: b.top });
      }
      return sortCandidatesByPosition(candidates);
    } catch {
      return [];
    }
  }

  return { getGeminiAssistantTextCandidates, cleanGeminiAssistantText };
}

const GEMINI_STOP_LABELS = new Set(['stop', 'stop generating', 'stop generation', 'stop response', 'stop streaming',
  'stop responding', 'cancel response', 'interrupt generation']);
const GEMINI_STOP_TEST_IDS = new Set(['stop-button', 'stop-generation-button', 'stop-response-button']);

// Gemini as the generic connector reads it: a new reply is looked for among the specific
// answer nodes only (never a transcript wrapper), and while Voice Mode asks, only a stop
// control in the composer zone means Gemini is generating (Gemini leaves hidden stop
// controls around, which would hold a voice session forever).
function createGeminiSiteReader({ window: win, getPromptBoxBySelectors }) {
  const doc = win.document;
  const gemini = createGeminiReader({ window: win });

  function isGeminiVoiceBusy() {
    const prompt = getPromptBoxBySelectors();
    if (!prompt) return true;
    const p = box(prompt);
    return querySelectorAllDeep("button,[role='button']", doc).some((button) => {
      const b = box(button);
      if (b.left < p.left - 160 || b.top < p.top - 160 || b.right > p.right + 220 || b.bottom > p.bottom + 180) return false;
      if (!isVisible(button) || isDisabledButton(button) || isInside(button, FLOATING_CONTROL_OR_HIDDEN)) return false;
      const testId = attr(button, 'data-test-id') || attr(button, 'data-testid');
      return GEMINI_STOP_LABELS.has(getLabel(button)) || GEMINI_STOP_TEST_IDS.has(testId);
    });
  }

  return {
    replyCandidates: () => gemini.getGeminiAssistantTextCandidates(),
    voiceBusy: isGeminiVoiceBusy,
    exports: { ...gemini, isGeminiVoiceBusy },
  };
}

export const GEMINI_SITE = Object.freeze({
  dock: DOCK.gemini,
  id: 'gemini',
  label: 'Gemini',
  watcher: 'generic',
  inputSelectors: GEMINI_INPUT_SELECTORS,
  assistantSelectors: GEMINI_ASSISTANT_SELECTORS,
  createReader: createGeminiSiteReader,
  createComposerFinder: (ctx) => createGeminiComposerFinder(ctx),
  footerComposer: true,
  newChatPaths: ['/app'],
  // The page replays key and click events while it loads a conversation.
  routeSuppressMs: 2500,
  suppressSendsAfterRouteChange: true,
  userTurnSelectors: ['user-query', '.user-query-container', '.query-text'],
  voiceSend: { findSend: (prompt, doc) => findGeminiVoiceSend(prompt, doc) },
  // Repeat takes the newest specific answer node first; Re-read from here points only at
  // those; a reply read from the middle keeps only the newest answer of a transcript.
  manualRead: {
    newest: (page) => {
      const list = page.getGeminiAssistantTextCandidates();
      const last = list[list.length - 1];
      return last && last.text && !isJunkText(last.text) ? last.text : null;
    },
    readFromHere: (page) => page.getGeminiAssistantTextCandidates(),
    clean: cleanGeminiAssistantText,
  },
});

// Gemini's send control beside its editor (its labels vary by locale suffix and tooltip).
const GEMINI_SEND_NAMES = /^(send|send message|send prompt|submit|submit prompt|send-button|send-message-button|send-prompt-button|submit-button)(\s*\(.*\))?$/;
const GEMINI_SEND_ATTRS = ['aria-label', 'title', 'data-testid', 'data-test-id', 'mattooltip', 'data-tooltip', 'aria-describedby'];

function findGeminiVoiceSend(prompt, doc = prompt.ownerDocument) {
  const p = box(prompt);
  const found = querySelectorAllDeep("button, [role='button']", doc).filter((b) => {
    if (!isVisible(b) || isDisabledButton(b) || isInside(b, `${FLOATING_CONTROL_OR_HIDDEN}, nav, header, aside, article`)) return false;
    const r = box(b);
    if (r.left < p.left + 0.4 * p.width || r.right > p.right + 240 || r.top < p.top - 100 || r.bottom > p.bottom + 220) return false;
    const classes = String(b.className || '');
    return GEMINI_SEND_ATTRS.some((n) => GEMINI_SEND_NAMES.test(attr(b, n).trim().toLowerCase()))
      || /\b(send-button|send-message-button)\b/.test(classes);
  });
  found.sort((x, y) => box(y).right - box(x).right);
  return found[0] || null;
}

// ---- Gemini's composer: an editor inside custom elements with open shadow roots ----

const GEMINI_EDITORS = [
  'rich-textarea [contenteditable="true"]', 'rich-textarea [contenteditable="plaintext-only"]',
  'bard-text-input [contenteditable="true"]', '.ql-editor[contenteditable="true"]',
  '[contenteditable="true"][aria-label*="Ask Gemini" i]', '[contenteditable="true"][aria-label*="Enter a prompt" i]',
  'rich-textarea textarea', 'bard-text-input textarea', 'textarea[aria-label*="Ask Gemini" i]',
];
const GEMINI_EDITOR_NOT_INSIDE = 'nav, header, aside, article, #tovik-local-voice-control, [hidden], [inert], [aria-hidden="true"]';
const GEMINI_HOST_HINT = /ask gemini|enter a prompt|prompt|input|textarea|query/;

function createGeminiComposerFinder({ window: win }) {
  const doc = win.document;
  const vh = () => (Number(win.innerHeight) > 0 ? Number(win.innerHeight) : 900);
  const vw = () => (Number(win.innerWidth) > 0 ? Number(win.innerWidth) : 1200);
  const editable = (el) => el.tagName === 'TEXTAREA' || el.isContentEditable === true
    || /^(true|plaintext-only)$/.test(attr(el, 'contenteditable'));

  function isGeminiPromptHost(el) {
    if (!el || el.nodeType !== 1) return false;
    const tag = el.tagName.toLowerCase();
    if (tag === 'rich-textarea' || tag === 'bard-text-input') return true;
    const hint = ['id', 'aria-label', 'placeholder', 'data-placeholder', 'class'].map((n) => attr(el, n)).join(' ').toLowerCase();
    const b = box(el);
    return GEMINI_HOST_HINT.test(hint) && b.bottom > vh() / 2 && b.width >= 180 && b.height >= 22 && b.height <= 180;
  }

  function findGeminiVoiceEditor() {
    const found = GEMINI_EDITORS.flatMap((s) => querySelectorAllDeep(s, doc));
    for (const host of querySelectorAllDeep('rich-textarea, bard-text-input', doc)) {
      if (host.shadowRoot) {
        found.push(...host.shadowRoot.querySelectorAll('textarea, [contenteditable="true"], [contenteditable="plaintext-only"]'));
      }
    }
    return uniqueElements(found).find((el) => {
      const b = box(el);
      return isVisible(el) && !isInside(el, GEMINI_EDITOR_NOT_INSIDE) && editable(el)
        && b.width >= 120 && b.height >= 18 && b.bottom > vh() / 2;
    }) || null;
  }

  function shellAround(anchor, anchorBox, levels) {
    let best = null;
    let node = anchor;
    for (let i = 0; i <= levels && node && node !== doc.body; i += 1) {
      const b = box(node);
      const fits = b.bottom >= vh() / 2 && b.width >= 320 && b.width <= Math.min(980, 0.86 * vw())
        && b.height >= 36 && b.height <= 140 && b.left <= anchorBox.left + 4 && b.top <= anchorBox.top + 4
        && b.right >= anchorBox.right - 4 && b.bottom >= anchorBox.bottom - 4;
      if (fits) {
        const score = Math.min(b.width, 760) + Math.max(0, 500 - Math.abs((vh() - 42) - b.bottom))
          - 0.15 * Math.abs((b.left + b.right) / 2 - vw() / 2) - 2 * Math.max(0, b.height - 80);
        if (!best || score > best.score) best = { el: node, rect: b, score };
      }
      node = node.parentElement || (node.getRootNode && node.getRootNode().host) || null;
    }
    return best;
  }

  function findGeminiComposerShell() {
    const text = (el) => [attr(el, 'aria-label'), attr(el, 'placeholder'), attr(el, 'data-placeholder'),
      cleanCandidateText(renderedText(el)).slice(0, 200)].join(' ').toLowerCase();
    const pick = (anchors, levels) => {
      let best = null;
      for (const anchor of anchors) {
        const found = shellAround(anchor, box(anchor), levels);
        if (found && (!best || found.score > best.score)) best = found;
      }
      return best;
    };
    const anchors = querySelectorAllDeep('*', doc).filter((el) => isVisible(el) && box(el).bottom >= vh() / 2
      && /ask gemini|enter a prompt/.test(text(el)));
    let best = pick(anchors, 9);
    if (!best) {
      const controls = querySelectorAllDeep("button, [role='button'], svg, span, div", doc).filter((el) => isVisible(el)
        && box(el).bottom > 0.72 * vh()
        && /ask gemini|flash|microphone|mic|submit|send/.test([attr(el, 'aria-label'), attr(el, 'title'), text(el)].join(' ')));
      best = pick(controls, 7);
    }
    return best ? { el: best.el, rect: best.rect } : null;
  }

  // A click at a point, as a user's: the pointer and mouse sequence, then the native click.
  function dispatchGeminiClickAt(x, y) {
    const target = doc.elementFromPoint ? doc.elementFromPoint(x, y) : null;
    if (!target) return null;
    const init = { bubbles: true, cancelable: true, clientX: x, clientY: y };
    const steps = [
      () => target.dispatchEvent(new win.PointerEvent('pointerdown', init)),
      () => target.dispatchEvent(new win.MouseEvent('mousedown', init)),
      () => target.focus(),
      () => target.dispatchEvent(new win.PointerEvent('pointerup', init)),
      () => target.dispatchEvent(new win.MouseEvent('mouseup', init)),
      () => target.dispatchEvent(new win.MouseEvent('click', init)),
      () => target.click(),
    ];
    for (const step of steps) {
      try {
        step();
      } catch {
        // each step is best effort
      }
    }
    return target;
  }

  // Clicks inside the shell's text-entry lane, away from the model menu and microphone on
  // its right, then focuses it; returns what took the focus.
  function focusGeminiComposerShell(shell) {
    const r = shell.rect;
    const x = Math.round(r.left + Math.min(Math.max(0.2 * r.width, 90), r.width - 160));
    const y = Math.round(r.top + r.height / 2);
    const clicked = dispatchGeminiClickAt(x, y);
    try {
      shell.el.focus();
    } catch {
      // not focusable
    }
    return getDeepActiveElement(doc) || clicked || shell.el;
  }

  function clickAndFocus(el) {
    try {
      el.click();
    } catch {
      // not clickable
    }
    try {
      el.focus();
    } catch {
      // not focusable
    }
  }

  function caretToEnd(el) {
    const sel = win.getSelection && win.getSelection();
    if (!sel) return;
    const range = (el.ownerDocument || doc).createRange();
    range.selectNodeContents(el);
    range.collapse(false);
    sel.removeAllRanges();
    sel.addRange(range);
  }

  function insertText(text) {
    try {
      return doc.execCommand('insertText', false, text) === true;
    } catch {
      return false;
    }
  }

  // Gemini's editor takes text through the editing command on the editor that has the focus
  // after a click in its lane; a plain text area gets the native setter. The caller checks
  // the composer afterwards.
  function tryGeminiInsertText(input, textToInsert, rawText) {
    try {
      input.scrollIntoView({ block: 'center' });
    } catch {
      // not laid out
    }
    clickAndFocus(input);
    const shell = findGeminiComposerShell();
    const focused = shell ? focusGeminiComposerShell(shell) : null;
    const targets = uniqueElements([
      focused, getDeepActiveElement(doc), input, shell && shell.el,
      ...(input.shadowRoot ? input.shadowRoot.querySelectorAll("textarea, input, [contenteditable], [role='textbox']") : []),
      ...querySelectorAllDeep("rich-textarea textarea, rich-textarea input, rich-textarea [contenteditable], rich-textarea [role='textbox']", doc),
      ...querySelectorAllDeep("textarea,input,[contenteditable][aria-label*='prompt' i],[role='textbox'][aria-label*='prompt' i]", doc),
    ].filter(Boolean));
    for (const target of targets) {
      if (!isVisible(target)) continue;
      if (target.tagName === 'TEXTAREA' || target.tagName === 'INPUT') {
        const existing = String(target.value ?? '');
        const lead = existing && !/\s$/.test(existing) ? ' ' : '';
        setNativeValue(target, existing + lead + textToInsert);
        try {
          target.setSelectionRange(target.value.length, target.value.length);
        } catch {
          // no selection on this input
        }
        dispatchTextInputEvents(win, target, rawText);
        return true;
      }
      if (!editable(target) && !isGeminiPromptHost(target)) continue;
      clickAndFocus(target);
      if (target.isContentEditable) caretToEnd(target);
      const done = insertText(textToInsert);
      dispatchTextInputEvents(win, target, rawText);
      if (done) return true;
    }
    clickAndFocus(input);
    const done = insertText(textToInsert);
    dispatchTextInputEvents(win, input, rawText);
    return done;
  }

  return {
    findComposer: findGeminiVoiceEditor,
    isPromptHost: isGeminiPromptHost,
    composerShell: findGeminiComposerShell,
    insert: tryGeminiInsertText,
    exports: {
      isGeminiPromptHost, findGeminiVoiceEditor, findGeminiComposerShell, focusGeminiComposerShell, dispatchGeminiClickAt,
      tryGeminiInsertText,
    },
  };
}
