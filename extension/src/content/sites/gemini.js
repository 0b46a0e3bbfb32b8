// What the content script knows about Gemini's page. Gemini nests its editor in custom
// elements with shadow roots, and can expose a whole accessibility transcript ("You said" /
// "Gemini said" lines) around its answers: only the newest Gemini answer may be read, and
// nothing while the newest label is the user's.
import { getLabel, isVisible, querySelectorAllDeep, uniqueElements } from '../dom.js';
import { cleanCandidateText, isJunkText, normalize } from '../text.js';
import {
  FLOATING_CONTROL_OR_HIDDEN, attr, box, isDisabledButton, isInside, renderedText, searchRoot, sortCandidatesByPosition,
} from './page-reading.js';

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
  id: 'gemini',
  label: 'Gemini',
  watcher: 'generic',
  inputSelectors: GEMINI_INPUT_SELECTORS,
  assistantSelectors: GEMINI_ASSISTANT_SELECTORS,
  createReader: createGeminiSiteReader,
  newChatPaths: ['/app'],
  // The page replays key and click events while it loads a conversation.
  routeSuppressMs: 2500,
  suppressSendsAfterRouteChange: true,
});
