// Read-along: while a reply is read aloud, the sentence the voice is on is highlighted in
// the reply, and a click on another sentence of it reads on from there. The helper's
// /playback-status tells where the voice is (an offset into the text this page sent, for
// the utterance id the page gave it); the sentence map (read-aloud/sentence-map.js) turns
// it into a range of the reply. The highlight is a CSS Custom Highlight: the site's DOM is
// never changed, an update repaints only the highlight, and the range follows the text as
// the page scrolls. Polls only while reading, four times a second.
import { PLAYBACK_STATUS_URL } from '../../shared/helper-endpoints.js';
import { log } from '../../shared/log.js';
import { EVENTS } from '../core/events.js';
import { buildTextMap, clickOffsetOf, rangeOver } from './read-from-here-text.js';
import { mapSentences, sentenceAt, sentenceAtPage, wordsOf } from '../read-aloud/sentence-map.js';

export const READ_ALONG_HIGHLIGHT = 'tovik-read-along';
export const READ_ALONG_POLL_MS = 250;
// How many of the spoken text's first words pick the reply it came from.
const PICK_WORDS = 40;

// The reply a spoken text came from: the candidate sharing the most of its first words
// (the newest on a tie), or null.
export function pickReply(spoken, candidates) {
  const first = new Set(wordsOf(spoken).slice(0, PICK_WORDS).map((w) => w.key));
  if (!first.size) return null;
  let best = null;
  let bestScore = 0;
  // Newest first: the reply being read is nearly always the last, and a reply holding every
  // one of the words ends the search.
  for (let i = candidates.length - 1; i >= 0 && bestScore < first.size; i -= 1) {
    const keys = new Set(wordsOf(candidates[i].text || '').map((w) => w.key));
    let score = 0;
    for (const key of first) if (keys.has(key)) score += 1;
    if (score > bestScore) {
      best = candidates[i];
      bestScore = score;
    }
  }
  return best && bestScore >= Math.min(3, first.size) ? best : null;
}

function insideEditable(node) {
  const el = node && (node.nodeType === 1 ? node : node.parentElement);
  return Boolean(el && el.closest && el.closest('[contenteditable]:not([contenteditable="false"]), textarea, input'));
}

// deps: repeat (its candidates and its read from a text), helperFetch.
export function createReadAlong({ window: win, bus, repeat, helperFetch }) {
  const doc = win.document;
  // { id, text, el, textMap, sentences, index, offset }
  let reading = null;
  // A read from a clicked sentence: where on the page its text begins.
  let pendingStart = null;
  let timer = null;
  let polling = false;

  const registry = () => {
    try {
      return win.CSS && win.CSS.highlights && typeof win.Highlight === 'function' ? win.CSS.highlights : null;
    } catch {
      return null;
    }
  };

  function clearHighlight() {
    const highlights = registry();
    try {
      if (highlights) highlights.delete(READ_ALONG_HIGHLIGHT);
    } catch {
      // nothing shown
    }
  }

  function show(index) {
    if (!reading || index === reading.index) return;
    reading.index = index;
    const sentence = reading.sentences[index];
    const highlights = registry();
    const range = highlights && sentence && sentence.pageStart >= 0
      ? rangeOver(reading.textMap, sentence.pageStart, sentence.pageEnd) : null;
    if (!range || range.collapsed || insideEditable(range.commonAncestorContainer)) {
      clearHighlight();
      return;
    }
    highlights.set(READ_ALONG_HIGHLIGHT, new win.Highlight(range));
  }

  function stopPolling() {
    if (timer !== null) win.clearTimeout(timer);
    timer = null;
  }

  function end(reason) {
    stopPolling();
    if (reading) log('Read-along ended:', reason);
    reading = null;
    clearHighlight();
  }

  async function poll() {
    timer = null;
    const mine = reading;
    if (!mine || polling) return;
    polling = true;
    let status;
    try {
      const res = await helperFetch(PLAYBACK_STATUS_URL, { method: 'GET', cache: 'no-store' });
      status = res && res.ok ? await res.json() : null;
    } catch {
      status = null;
    } finally {
      polling = false;
    }
    if (reading !== mine) return;
    if (status && status.utterance_id === mine.id) {
      if (Number.isInteger(status.offset) && status.offset >= 0) {
        mine.offset = Math.min(status.offset, mine.text.length);
      }
      // Before the first word the first sentence: the voice is about to start there.
      show(sentenceAt(mine.sentences, mine.offset ?? 0));
      if (!status.running) {
        end('reply read');
        return;
      }
    } else if (status) {
      // The helper answered /speak with this utterance playing, so any other (a newer
      // reply, another tab's, none after a stop elsewhere) means it is over; a helper that
      // reports no utterance id reports no progress either.
      end('voice taken');
      return;
    }
    timer = win.setTimeout(poll, READ_ALONG_POLL_MS);
  }

  function onPlaybackStarted({ text, handsFree, utteranceId }) {
    end('new reply');
    if (!text || !utteranceId || handsFree) return;
    const hint = pendingStart;
    pendingStart = null;
    let candidate;
    try {
      const list = repeat.candidates.getReadFromHereCandidates();
      candidate = hint ? list.find((c) => c.el === hint.el) || null : pickReply(text, list);
    } catch {
      candidate = null;
    }
    if (!candidate || insideEditable(candidate.el)) return;
    const textMap = buildTextMap(candidate.el);
    const sentences = mapSentences(text, textMap.text, hint ? hint.pageStart : 0);
    if (!sentences.some((s) => s.pageStart >= 0)) return;
    reading = {
      id: utteranceId, text: String(text), el: candidate.el, textMap, sentences, index: -1, offset: null,
    };
    // Nothing is shown until the helper confirms it follows this utterance (an older one
    // reports no progress, and a highlight that never moves would mislead).
    timer = win.setTimeout(poll, READ_ALONG_POLL_MS);
  }

  // A plain click on a sentence of the reply being read: read on from that sentence, as
  // "Re-read from here" does. Links, buttons, a selection being made and Re-read from
  // here's own mode keep their meaning.
  function onClick(event) {
    if (!reading || event.button !== 0 || event.defaultPrevented || repeat.isReadFromHereActive()) return;
    const target = event.target;
    if (!target || !reading.el.contains(target) || insideEditable(target)) return;
    if (target.closest && target.closest('a, button, summary, [role="button"]')) return;
    try {
      const selection = win.getSelection && win.getSelection();
      if (selection && !selection.isCollapsed) return;
    } catch {
      // no selection service
    }
    const caret = repeat.getCaretAtPoint(event.clientX, event.clientY);
    if (!caret || !reading.el.contains(caret.node)) return;
    const pageOffset = clickOffsetOf(reading.textMap, caret);
    const index = pageOffset < 0 ? -1 : sentenceAtPage(reading.sentences, pageOffset);
    if (index < 0) return;
    const sentence = reading.sentences[index];
    const rest = reading.text.slice(sentence.start);
    pendingStart = { el: reading.el, pageStart: sentence.pageStart };
    log('Read-along: reading on from sentence', index + 1);
    repeat.readFromText(rest);
  }

  return {
    start(signal) {
      bus.on(EVENTS.playbackStarted, 'read-along', onPlaybackStarted, signal);
      bus.on(EVENTS.manualReadChanged, 'read-along', ({ stopped }) => {
        if (stopped) end('stopped');
      }, signal);
      bus.on(EVENTS.stopAll, 'read-along', () => end('stop'), signal);
      bus.on(EVENTS.conversationChanged, 'read-along', () => end('conversation changed'), signal);
      doc.addEventListener('click', onClick, { signal });
      if (signal) signal.addEventListener('abort', () => end('page left'), { once: true });
    },
    // Where the voice is in `text` as the helper reported it, or null (none reported, or
    // another text): reading-controls' pause takes it over its estimate.
    offsetFor(text) {
      return reading && reading.text === text && Number.isInteger(reading.offset) ? reading.offset : null;
    },
    isFollowing: () => Boolean(reading),
    end,
  };
}
