// What Repeat and "Re-read from here" read: the replies on the page (oldest first, each
// element with its text and box), the newest reply of this conversation, and the cleaning
// of a reply read from the middle. Each site's own reader decides what a reply is; this
// module only puts them together for manual reads.
import { isVisible, querySelectorAllDeep, uniqueElements } from '../dom.js';
import { cleanCandidateText, cleanText, isJunkText } from '../text.js';
import { cleanChatGPTThoughtStatusForManualRead } from '../sites/chatgpt.js';
import { cleanDeepSeekAssistantText } from '../sites/deepseek.js';
import { cleanGeminiAssistantText } from '../sites/gemini.js';
import { cleanGrokAssistantText } from '../sites/grok.js';
import {
  box, hasAttr, isInside, outermostOnly, queryAll, queryOne, renderedText, sortCandidatesByPosition,
} from '../sites/page-reading.js';

// Replies longer than this are not read as a whole (nor are page-sized wrappers).
export const MANUAL_READ_MAX_CHARS = 30000;
const NOT_A_REPLY = "nav, header, footer, aside, form, textarea, input, button, [role='button'], [role='navigation']";
const CHATGPT_ANSWER_BODY = '.markdown, .prose, [class*="markdown"]';
const CHATGPT_CONVERSATION = /\/c\/[^/]+/;

const usable = (text) => Boolean(text) && !isJunkText(text);

// site: the profile; page: the site's page reader (ChatGPT's, or the generic one with the
// site's own exports).
export function createManualReadCandidates({ window: win, site, page }) {
  const doc = win.document;
  const searchIn = () => queryOne(doc, 'main') || doc.body;

  function candidateElements(root) {
    if (site.id === 'chatgpt') {
      return page.getChatGPTMessageElements()
        .filter((el) => root.contains(el) && page.getChatGPTMessageRole(el) === 'assistant');
    }
    if (site.id === 'claude') return page.getClaudeVerifiedAssistantElements(root);
    return (site.assistantSelectors || []).flatMap((s) => querySelectorAllDeep(s, root));
  }

  function candidateText(el) {
    if (site.id === 'chatgpt') {
      // One answer body is the answer. A reasoning reply has two (the opener, then the answer
      // below its "Thought for" divider): the whole turn is read, and the manual-read
      // cleaning keeps what follows the divider.
      const bodies = outermostOnly(queryAll(el, CHATGPT_ANSWER_BODY));
      const body = bodies.length === 1 ? bodies[0] : el;
      return cleanChatGPTThoughtStatusForManualRead(page.getChatGPTAssistantDomText(body));
    }
    if (site.id === 'claude') return page.getClaudeAnswerText(el);
    return cleanCandidateText(renderedText(el));
  }

  // Every reply on the page, oldest first; the last one is the newest.
  function getManualReadCandidates() {
    try {
      if (site.id === 'deepseek') return page.getDeepSeekFinalCandidates(searchIn());
      if (site.id === 'grok') return page.getGrokAssistantTextCandidates();
      const root = searchIn();
      if (!root) return [];
      const candidates = [];
      for (const el of uniqueElements(candidateElements(root))) {
        if (!isVisible(el) || isInside(el, NOT_A_REPLY)) continue;
        const text = candidateText(el);
        if (!usable(text) || text.length >= MANUAL_READ_MAX_CHARS) continue;
        const b = box(el);
        candidates.push({ el, text, top: b.top, bottom: b.bottom });
      }
      return sortCandidatesByPosition(candidates);
    } catch {
      return [];
    }
  }

  function lastText(list) {
    const last = list[list.length - 1];
    return last && usable(last.text) ? last.text : '';
  }

  // The newest reply of this conversation, or ''. cache: { text, url } of the last reply
  // read aloud; it is replayed only on the very address it was read on, never on a
  // site's start page (a new chat there would replay another conversation's reply).
  function getLatestManualReadText(cache = null) {
    try {
      if (site.id === 'chatgpt') {
        if (!CHATGPT_CONVERSATION.test(win.location.pathname)) return '';
        const users = page.chatGPTModernUsers();
        if (users.size > 0 || queryOne(doc, '[data-chatgpt-search-unit-key]')) {
          const ids = [...users.keys()];
          const final = ids.length ? page.chatGPTModernFinalText(ids[ids.length - 1]) : null;
          return final && usable(final.text) ? final.text : '';
        }
      }
      if (site.id === 'deepseek') {
        const text = lastText(page.getDeepSeekFinalCandidates(searchIn()));
        if (text) return text;
      }
      if (site.id === 'gemini') {
        const text = lastText(page.getGeminiAssistantTextCandidates());
        if (text) return text;
      }
      const text = lastText(getManualReadCandidates());
      if (text) return text;
      const path = win.location.pathname.replace(/\/+$/, '');
      if (cache && path && cache.url === win.location.href && usable(cache.text)) return cache.text;
    } catch {
      // a page in the middle of re-rendering: nothing to read this time
    }
    return '';
  }

  // ChatGPT's current layout: only its finished answer bodies can be pointed at.
  function chatGPTModernCandidates() {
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

  function getReadFromHereCandidates() {
    try {
      if (site.id === 'chatgpt' && queryOne(doc, '[data-chatgpt-assistant-response]')) return chatGPTModernCandidates();
      if (site.id === 'gemini') return page.getGeminiAssistantTextCandidates();
      return getManualReadCandidates();
    } catch {
      return [];
    }
  }

  // The candidate holding the node: the innermost one, else the one with the shorter text.
  function findReadFromHereCandidate(node, candidates = getReadFromHereCandidates()) {
    if (!node) return null;
    const holding = candidates.filter((c) => c.el === node || c.el.contains(node));
    // A candidate holding another one that also holds the node loses to it.
    const innermost = holding.filter((c) => !holding.some((o) => o.el !== c.el && c.el.contains(o.el)));
    const pool = innermost.length ? innermost : holding;
    let best = null;
    for (const c of pool) if (!best || c.text.length < best.text.length) best = c;
    return best;
  }

  // The site's own cleaning of a reply read from the middle; '' when nothing readable remains.
  function cleanReadFromHereText(text) {
    let cleaned;
    if (site.id === 'chatgpt') cleaned = cleanChatGPTThoughtStatusForManualRead(text);
    else if (site.id === 'gemini') cleaned = cleanGeminiAssistantText(text);
    else cleaned = cleanCandidateText(text);
    if (site.id === 'deepseek') cleaned = cleanDeepSeekAssistantText(cleaned);
    if (site.id === 'grok') cleaned = cleanGrokAssistantText(cleaned);
    cleaned = cleanText(cleaned);
    return usable(cleaned) ? cleaned : '';
  }

  return {
    getManualReadCandidates,
    getLatestManualReadText,
    getReadFromHereCandidates,
    findReadFromHereCandidate,
    cleanReadFromHereText,
  };
}
