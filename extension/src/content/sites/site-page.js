// The page knowledge the generic connector needs on Claude, DeepSeek, Gemini and Grok: the
// prompt box, the generation-busy test and the reply candidates, each site's specifics coming
// from its own module.
import { getDeepActiveElement, getLabel, isVisible, querySelectorAllDeep, uniqueElements } from '../dom.js';
import { callHook } from '../hooks.js';
import { cleanCandidateText, isJunkText, normalize } from '../text.js';
import { CLAUDE_INPUT_SELECTORS, CLAUDE_STOP_LABELS, CLAUDE_STOP_TEST_IDS, createClaudeReader } from './claude.js';
import { createDeepSeekReader, DEEPSEEK_INPUT_SELECTORS } from './deepseek.js';
import { createGeminiReader, GEMINI_ASSISTANT_SELECTORS, GEMINI_INPUT_SELECTORS } from './gemini.js';
import { createGrokReader, GROK_INPUT_SELECTORS } from './grok.js';
import {
  attr, box, contains, isDisabledButton, isInside, queryAll, queryOne, renderedText, searchRoot,
  sortCandidatesByPosition,
} from './page-reading.js';

// The selector lists of the site table, by site id (ChatGPT's live in its own module).
export const SITE_INPUT_SELECTORS = Object.freeze({
  claude: CLAUDE_INPUT_SELECTORS,
  deepseek: DEEPSEEK_INPUT_SELECTORS,
  gemini: GEMINI_INPUT_SELECTORS,
  grok: GROK_INPUT_SELECTORS,
});
export const SITE_ASSISTANT_SELECTORS = Object.freeze({ gemini: GEMINI_ASSISTANT_SELECTORS });

const PAGE_CHROME = "nav, header, footer, aside, form, textarea, input, button, [role='button'], [role='navigation'], "
  + "[class*='sidebar'], [class*='side-bar']";
const FLOATING_CONTROL_OR_HIDDEN = '#tovik-local-voice-control,[hidden],[inert],[aria-hidden="true"]';
const BUSY_LABEL_PARTS = ['stop generating', 'stop response', 'stop streaming', 'cancel response', 'interrupt'];

export function createSitePage({ window: win, site, hooks = {} }) {
  const doc = win.document;
  const id = site ? site.id : '';
  const inputSelectors = (site && site.inputSelectors) || SITE_INPUT_SELECTORS[id] || [];
  const assistantSelectors = (site && site.assistantSelectors) || SITE_ASSISTANT_SELECTORS[id] || [];
  const claude = createClaudeReader({ window: win });
  const gemini = createGeminiReader({ window: win });
  const deepseek = createDeepSeekReader({ window: win });
  const grok = createGrokReader({ window: win, site });
  let lastClaudeBlocker = null;

  function getPromptBoxBySelectors() {
    const active = getDeepActiveElement(doc);
    for (const selector of inputSelectors) {
      const shown = querySelectorAllDeep(selector, doc).filter(isVisible);
      if (!shown.length) continue;
      return shown.find((el) => el === active || (active && contains(el, active))) || shown[shown.length - 1];
    }
    return null;
  }

  // Claude's composer is the one dictation writes into.
  function getPromptBox() {
    try {
      if (id === 'claude') {
        if (typeof hooks.findPromptInput === 'function') return callHook(hooks, 'findPromptInput') || null;
        return claude.findClaudeComposer() || getPromptBoxBySelectors();
      }
      return getPromptBoxBySelectors();
    } catch {
      return null;
    }
  }

  function isBadContainer(el) {
    return isInside(el, PAGE_CHROME);
  }

  function candidateElementsBySelectors(root) {
    return uniqueElements(assistantSelectors.flatMap((s) => querySelectorAllDeep(s, root)))
      .filter((el) => isVisible(el) && !isBadContainer(el) && !grok.isGrokHumanMessageElement(el));
  }

  function getCandidateElements() {
    try {
      const root = searchRoot(doc);
      const found = id === 'claude' ? claude.getClaudeVerifiedAssistantElements(root) : candidateElementsBySelectors(root);
      const texts = new Map(found.map((el) => [el, cleanCandidateText(renderedText(el))]));
      // The specific message body wins over a large wrapper holding nearly the same text.
      return found.filter((el) => {
        const own = texts.get(el);
        if (own.length < 2 || own.length > 20000) return false;
        return !found.some((inner) => {
          const t = texts.get(inner);
          return contains(el, inner) && t.length > 80 && own.includes(t) && t.length > 0.75 * own.length;
        });
      });
    } catch {
      return [];
    }
  }

  function getTextCandidates() {
    if (id === 'deepseek') return deepseek.getDeepSeekFinalCandidates(searchRoot(doc));
    if (id === 'grok') return grok.getGrokAssistantTextCandidates();
    try {
      const candidates = [];
      for (const el of getCandidateElements()) {
        const text = id === 'claude' ? claude.getClaudeAnswerText(el) : cleanCandidateText(renderedText(el));
        if (!text || isJunkText(text)) continue;
        const b = box(el);
        candidates.push({ el, text, bottom: b.bottom, top: b.top });
      }
      return sortCandidatesByPosition(candidates);
    } catch {
      return [];
    }
  }

  function voiceAsking() {
    return Boolean(hooks.hf) || Boolean(hooks.genericVoiceCheckingBusy);
  }

  function isClaudeBusy() {
    const prompt = getPromptBox();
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
    if (shown !== lastClaudeBlocker) {
      lastClaudeBlocker = shown;
      console.log('[AI Sayvo] Claude composer generation blocker:', shown);
    }
    return blocker !== null;
  }

  function hasStopButton() {
    const strict = voiceAsking();
    for (const button of queryAll(doc, "button,[role='button']")) {
      // Outside Voice Mode a hidden stop control counts too: these sites hide it mid-stream.
      if (strict && (!isVisible(button) || callIsDisabled(button) || isInside(button, FLOATING_CONTROL_OR_HIDDEN))) continue;
      const label = getLabel(button);
      if (label === 'stop' || BUSY_LABEL_PARTS.some((part) => label.includes(part))) return true;
    }
    return false;
  }

  function callIsDisabled(button) {
    if (typeof hooks.isDisabledButton === 'function') return Boolean(callHook(hooks, 'isDisabledButton', button));
    return isDisabledButton(button);
  }

  function isSiteBusy() {
    try {
      if (id === 'gemini' && voiceAsking() && typeof hooks.isGeminiVoiceBusy === 'function') {
        return Boolean(callHook(hooks, 'isGeminiVoiceBusy'));
      }
      if (id === 'claude') return isClaudeBusy();
      if (hasStopButton()) return true;
      const t = normalize(renderedText(queryOne(doc, 'main') || doc.body));
      return t.endsWith('thinking') || t.endsWith('generating') || t.endsWith('loading') || t.includes(`${id} is responding`);
    } catch {
      return false;
    }
  }

  return {
    site,
    inputSelectors,
    assistantSelectors,
    getPromptBox,
    isBadContainer,
    getCandidateElements,
    getTextCandidates,
    isSiteBusy,
    ...claude,
    ...gemini,
    ...deepseek,
    ...grok,
  };
}
