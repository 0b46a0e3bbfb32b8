// What Repeat and "Re-read from here" read: the replies on the page (oldest first, each
// element with its text and box), the newest reply of this conversation, and the cleaning
// of a reply read from the middle. Each site's profile decides what a reply is there (its
// manualRead block, below); this module only puts them together for manual reads.
import { isVisible, querySelectorAllDeep, uniqueElements } from '../dom.js';
import { cleanCandidateText, cleanText, isJunkText } from '../text.js';
import { box, isInside, queryOne, renderedText, sortCandidatesByPosition } from '../sites/page-reading.js';

// Replies longer than this are not read as a whole (nor are page-sized wrappers).
export const MANUAL_READ_MAX_CHARS = 30000;
const NOT_A_REPLY = "nav, header, footer, aside, form, textarea, input, button, [role='button'], [role='navigation']";

const usable = (text) => Boolean(text) && !isJunkText(text);

// site: the profile; page: the site's page reader (the one its watcher uses). The profile's
// manualRead block, every part optional (page is the reader, root the page's main part):
//   elements(page, root): the reply elements (else the profile's assistantSelectors);
//   text(page, el): a reply element's text (else its rendered text, cleaned);
//   candidates(page, root): the whole list instead of elements and text, oldest first;
//   newest(page, window): the newest reply's text, or null to take the last candidate;
//   readFromHere(page, document): what can be pointed at, or null for the candidates;
//   clean(text): a reply read from the middle, before the common cleaning (else
//     cleanCandidateText).
export function createManualReadCandidates({ window: win, site, page }) {
  const doc = win.document;
  const own = site.manualRead || {};
  const searchIn = () => queryOne(doc, 'main') || doc.body;

  function candidateElements(root) {
    if (own.elements) return own.elements(page, root);
    return (site.assistantSelectors || []).flatMap((s) => querySelectorAllDeep(s, root));
  }

  function candidateText(el) {
    return own.text ? own.text(page, el) : cleanCandidateText(renderedText(el));
  }

  // Every reply on the page, oldest first; the last one is the newest.
  function getManualReadCandidates() {
    try {
      if (own.candidates) return own.candidates(page, searchIn());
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
      const newest = own.newest ? own.newest(page, win) : null;
      if (newest !== null) return newest;
      const text = lastText(getManualReadCandidates());
      if (text) return text;
      const path = win.location.pathname.replace(/\/+$/, '');
      if (cache && path && cache.url === win.location.href && usable(cache.text)) return cache.text;
    } catch {
      // a page in the middle of re-rendering: nothing to read this time
    }
    return '';
  }

  function getReadFromHereCandidates() {
    try {
      const pointable = own.readFromHere ? own.readFromHere(page, doc) : null;
      return pointable || getManualReadCandidates();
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
    const cleaned = cleanText(own.clean ? own.clean(text) : cleanCandidateText(text));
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
