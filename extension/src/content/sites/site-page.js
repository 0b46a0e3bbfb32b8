// The page reader of Claude, DeepSeek, Gemini and Grok: the prompt box, the generation-busy
// test and the reply candidates, as the generic connector reads them. What is common lives
// here; each site's profile (sites/<site>.js) supplies its own parts through createReader,
// and whatever it does not supply falls back to the selector paths below.
import { getDeepActiveElement, getLabel, isVisible, querySelectorAllDeep, uniqueElements } from '../dom.js';
import { cleanCandidateText, isJunkText, normalize } from '../text.js';
import {
  FLOATING_CONTROL_OR_HIDDEN, box, contains, isDisabledButton as isDisabledByMarkup, isInside, queryAll, queryOne, renderedText, searchRoot,
  sortCandidatesByPosition,
} from './page-reading.js';

const PAGE_CHROME = "nav, header, footer, aside, form, textarea, input, button, [role='button'], [role='navigation'], "
  + "[class*='sidebar'], [class*='side-bar']";
const BUSY_LABEL_PARTS = ['stop generating', 'stop response', 'stop streaming', 'cancel response', 'interrupt'];

// No voice session: what the readers see on a page without Voice Mode.
export const NO_VOICE_SESSION = Object.freeze({ isAsking: () => false });

// voiceSession: whether a voice session exists or Voice Mode's idle check is asking.
// findPromptInput: prompt discovery, where the site prefers the composer dictation writes
// into. voiceBusy: the busy test Voice Mode uses instead of the page-wide one (default: the
// site's own, when it has one).
export function createSitePage({
  window: win, site, voiceSession = NO_VOICE_SESSION, findPromptInput = null, isDisabledButton = isDisabledByMarkup,
  voiceBusy = null,
}) {
  const doc = win.document;
  const inputSelectors = site.inputSelectors || [];
  const assistantSelectors = site.assistantSelectors || [];

  function getPromptBoxBySelectors() {
    const active = getDeepActiveElement(doc);
    for (const selector of inputSelectors) {
      const shown = querySelectorAllDeep(selector, doc).filter(isVisible);
      if (!shown.length) continue;
      return shown.find((el) => el === active || (active && contains(el, active))) || shown[shown.length - 1];
    }
    return null;
  }

  const voiceAsking = () => voiceSession.isAsking();
  const own = site.createReader
    ? site.createReader({ window: win, site, getPromptBoxBySelectors, findPromptInput, voiceAsking })
    : {};

  function getPromptBox() {
    try {
      return own.getPromptBox ? own.getPromptBox() : getPromptBoxBySelectors();
    } catch {
      return null;
    }
  }

  function isBadContainer(el) {
    return isInside(el, PAGE_CHROME);
  }

  function candidateElementsBySelectors(root) {
    const isUserTurn = own.isUserTurnElement || (() => false);
    return uniqueElements(assistantSelectors.flatMap((s) => querySelectorAllDeep(s, root)))
      .filter((el) => isVisible(el) && !isBadContainer(el) && !isUserTurn(el));
  }

  function getCandidateElements() {
    try {
      const root = searchRoot(doc);
      const found = own.candidateElements ? own.candidateElements(root) : candidateElementsBySelectors(root);
      const texts = new Map(found.map((el) => [el, cleanCandidateText(renderedText(el))]));
      // The specific message body wins over a large wrapper holding nearly the same text.
      return found.filter((el) => {
        const text = texts.get(el);
        if (text.length < 2 || text.length > 20000) return false;
        return !found.some((inner) => {
          const t = texts.get(inner);
          return contains(el, inner) && t.length > 80 && text.includes(t) && t.length > 0.75 * text.length;
        });
      });
    } catch {
      return [];
    }
  }

  function getTextCandidates() {
    if (own.textCandidates) return own.textCandidates();
    const answerText = own.answerText || ((el) => cleanCandidateText(renderedText(el)));
    try {
      const candidates = [];
      for (const el of getCandidateElements()) {
        const text = answerText(el);
        if (!text || isJunkText(text)) continue;
        const b = box(el);
        candidates.push({ el, text, bottom: b.bottom, top: b.top });
      }
      return sortCandidatesByPosition(candidates);
    } catch {
      return [];
    }
  }

  // The candidates a new reply is looked for in (a site may narrow the common list).
  function getReplyCandidates() {
    const candidates = getTextCandidates();
    if (!candidates.length || !own.replyCandidates) return candidates;
    return own.replyCandidates();
  }

  // The candidates of a voice session's reply.
  function getVoiceCandidates() {
    return own.replyCandidates ? own.replyCandidates() : getTextCandidates();
  }

  function hasStopButton() {
    const strict = voiceAsking();
    for (const button of queryAll(doc, "button,[role='button']")) {
      // Outside Voice Mode a hidden stop control counts too: these sites hide it mid-stream.
      if (strict && (!isVisible(button) || isDisabledButton(button) || isInside(button, FLOATING_CONTROL_OR_HIDDEN))) continue;
      const label = getLabel(button);
      if (label === 'stop' || BUSY_LABEL_PARTS.some((part) => label.includes(part))) return true;
    }
    return false;
  }

  function pageTextSaysBusy() {
    const t = normalize(renderedText(queryOne(doc, 'main') || doc.body));
    return t.endsWith('thinking') || t.endsWith('generating') || t.endsWith('loading') || t.includes(`${site.id} is responding`);
  }

  function isSiteBusy() {
    try {
      const askingBusy = voiceBusy || own.voiceBusy;
      if (askingBusy && voiceAsking()) return Boolean(askingBusy());
      if (own.isBusy) return own.isBusy();
      return hasStopButton() || pageTextSaysBusy();
    } catch {
      return false;
    }
  }

  return {
    ...own.exports,
    site,
    inputSelectors,
    assistantSelectors,
    getPromptBox,
    isBadContainer,
    getCandidateElements,
    getTextCandidates,
    getReplyCandidates,
    getVoiceCandidates,
    isSiteBusy,
    // A send control known by where it sits rather than by its label (null: none).
    isSendByPlace: own.isSendByPlace || null,
    userTurnFingerprint: () => (own.userTurnFingerprint ? own.userTurnFingerprint() : ''),
  };
}
