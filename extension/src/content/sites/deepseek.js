// What the content script knows about DeepSeek's page. "DeepThink" renders the model's
// reasoning in the same message as the answer, and the answer's markdown has paragraph-level
// descendants of the same class: the reader returns exactly one full final answer per
// assistant message, never the reasoning and never a lone paragraph.
import { isVisible, querySelectorAllDeep, uniqueElements } from '../dom.js';
import { cleanCandidateText, isJunkText } from '../text.js';
import { textWithoutCodeInterface } from './code-blocks.js';
import { attr, box, isInside, matches, outermostOnly, searchRoot, sortCandidatesInDomOrder, sortInDomOrder } from './page-reading.js';
import { DOCK } from './dock-anchors.js';

// Composer: the plain text area of the current page, editors of other versions.
export const DEEPSEEK_INPUT_SELECTORS = Object.freeze([
  'textarea',
  'div[contenteditable="true"]',
  '[role="textbox"]',
]);

// Reasoning lines a DeepThink message opens with (checked on its first 6 non-empty lines).
export const DEEPSEEK_REASONING_MARKERS = Object.freeze([
  /^thought for\b/,
  /^deepthink\s*[:\uff1a]?$/,
  /^analysis\s*[:\uff1a]?$/,
  /^reasoning\s*[:\uff1a]?$/,
  /^deconstruct the user request\b/,
  /^initial brainstorming\b/,
  /^structuring the response\b/,
  /^review against constraints\b/,
  /^final polish\b/,
  /^analy[sz]e the user(?:'s)?(?: input| request| query)?\b/,
  /^determine (?:the )?(?:goal|persona|intent)\b/,
  /^persona(?:\s*\/\s*| and )?(?:tone|response strategy)\b/,
  /^response strategy\b/,
  /^formulate (?:the )?(?:response|reply)\b/,
  /^craft (?:the )?(?:response|reply)\b/,
  /^target audience\s*[:\uff1a]/,
]);

// The thinking block of DeepThink, in its current and older class names.
const DEEPSEEK_THINKING = ".ds-think-content, .ds-markdown--think, [class*='ds-think-content'], [class*='ds-markdown--think']";
// Messages of the current page; the older layout used a hashed class and role attributes.
const DEEPSEEK_MESSAGE = '.ds-message';
const DEEPSEEK_OLDER_MESSAGES = ["div._4f9bf79", "[data-role='assistant']", "[data-message-author-role='assistant']"];
const DEEPSEEK_NOT_MESSAGE = "nav, header, footer, aside, form, textarea, input, [role='navigation']";

// The lines are compared in normalised form, except that a leading "Thought for" header is
// kept: normalising (and candidate cleaning) would drop it as ChatGPT's divider, and then a
// message that opens with DeepSeek's thought-time header would be read out as an answer.
function markerKey(line) {
  return line.replace(/\s+/g, ' ').replace(/[\u201c\u201d]/g, '"').replace(/[\u2018\u2019]/g, "'").trim().toLowerCase();
}

export function isDeepSeekReasoningText(text) {
  const lines = String(text ?? '').replace(/\r/g, '').split('\n').map((l) => l.trim())
    .filter((l) => l && (/^thought for\b/i.test(l) || cleanCandidateText(l)))
    .slice(0, 6)
    .map(markerKey);
  return lines.some((line) => DEEPSEEK_REASONING_MARKERS.some((re) => re.test(line)));
}

export function cleanDeepSeekAssistantText(text) {
  const cleaned = cleanCandidateText(text);
  return !cleaned || isDeepSeekReasoningText(text) ? '' : cleaned;
}

export function isDeepSeekThoughtNode(el) {
  return isInside(el, DEEPSEEK_THINKING);
}

function answerNodes(el, selector) {
  const nodes = uniqueElements([...(matches(el, selector) ? [el] : []), ...querySelectorAllDeep(selector, el)])
    .filter((node) => !isDeepSeekThoughtNode(node));
  // The outer container holds the whole answer; a descendant would be one paragraph.
  return outermostOnly(nodes);
}

export function getDeepSeekFinalTextFromMessage(el) {
  try {
    let nodes = answerNodes(el, '.ds-markdown');
    if (!nodes.length) nodes = answerNodes(el, '.ds-markdown-paragraph');
    const pieces = [];
    for (const node of sortInDomOrder(nodes)) {
      const text = cleanDeepSeekAssistantText(textWithoutCodeInterface(node));
      if (!text || isJunkText(text) || pieces.some((p) => p.includes(text))) continue;
      for (let i = pieces.length - 1; i >= 0; i -= 1) if (text.includes(pieces[i])) pieces.splice(i, 1);
      pieces.push(text);
    }
    return cleanCandidateText(pieces.join('\n\n'));
  } catch {
    return '';
  }
}

export function createDeepSeekReader({ window: win }) {
  const doc = win.document;

  function getDeepSeekFinalCandidates(root) {
    try {
      const start = root || searchRoot(doc);
      let messages = querySelectorAllDeep(DEEPSEEK_MESSAGE, start)
        .filter((el) => isVisible(el) && !isInside(el, DEEPSEEK_NOT_MESSAGE));
      if (!messages.length) {
        messages = uniqueElements(DEEPSEEK_OLDER_MESSAGES.flatMap((s) => querySelectorAllDeep(s, start))).filter(isVisible);
      }
      const candidates = messages
        .map((el) => ({ el, text: getDeepSeekFinalTextFromMessage(el) }))
        // User messages have no markdown body and drop out here.
        .filter((c) => c.text && !isJunkText(c.text));
      return sortCandidatesInDomOrder(candidates);
    } catch {
      return [];
    }
  }

  return { getDeepSeekFinalCandidates };
}

function hasIcon(button) {
  if (button.querySelector && button.querySelector('svg')) return true;
  try {
    return String(button.innerHTML || '').toLowerCase().includes('svg');
  } catch {
    return false;
  }
}

// DeepSeek as the generic connector reads it: one final answer per message, and a send
// control that is an unlabelled icon button beside the composer.
function createDeepSeekSiteReader({ window: win, getPromptBoxBySelectors }) {
  const doc = win.document;
  const deepseek = createDeepSeekReader({ window: win });

  function isSendByPlace(button) {
    if (button.disabled === true || attr(button, 'aria-disabled') === 'true' || !hasIcon(button)) return false;
    const prompt = getPromptBoxBySelectors();
    if (!prompt) return false;
    const p = box(prompt);
    const b = box(button);
    return b.left >= p.left - 80 && b.right <= p.right + 120 && b.top >= p.top - 120 && b.bottom <= p.bottom + 120;
  }

  return {
    textCandidates: () => deepseek.getDeepSeekFinalCandidates(searchRoot(doc)),
    isSendByPlace,
    exports: deepseek,
  };
}

export const DEEPSEEK_SITE = Object.freeze({
  dock: DOCK.deepseek,
  id: 'deepseek',
  label: 'DeepSeek',
  watcher: 'generic',
  inputSelectors: DEEPSEEK_INPUT_SELECTORS,
  createReader: createDeepSeekSiteReader,
  newChatPaths: ['/a/chat'],
  // The page replays key and click events while it loads a conversation: sends are not
  // armed for this long after a conversation change.
  routeSuppressMs: 2500,
  suppressSendsAfterRouteChange: true,
  userTurnSelectors: ['.ds-message', '[class*="user-message"]'],
  // Its unlabelled send is replaced by Enter when no labelled one shows at the first look.
  voiceSend: { firstLookOnly: true },
  // Repeat and Re-read from here: one final answer per message; never the reasoning.
  manualRead: {
    candidates: (page, root) => page.getDeepSeekFinalCandidates(root),
    clean: (text) => cleanDeepSeekAssistantText(cleanCandidateText(text)),
  },
});
