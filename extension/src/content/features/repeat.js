// Repeat and "Re-read from here": the two manual reads of the Repeat menu. Re-read entire
// response speaks the newest reply of this conversation again; Re-read from here lets the
// user point at a word of any reply and speaks from that word to the reply's end. While a
// manual read is believed to be playing, the connectors hold back automatic read-aloud and
// the Repeat button shows its reading look: it follows the helper's playback status, and
// ends on Stop, Esc, a new prompt or a move to another conversation.
import { EVENTS } from '../core/events.js';
import { log } from '../../shared/log.js';
import { PLAYBACK_STATUS_URL } from '../../shared/helper-endpoints.js';
import { getErrorMessage } from '../errors.js';
import { CONTROL_ID } from './floating-control.js';
import { createManualReadCandidates } from './repeat-candidates.js';
import { fullTextOf, getReadFromHereStartWordBounds, rangeOver, textFromStart } from './read-from-here-text.js';

export const TOVIK_READ_FROM_HERE_HIGHLIGHT = 'tovik-read-from-here-hover';
export const READ_FROM_HERE_CLASS = 'tovik-read-from-here-mode';
export const HINTS = Object.freeze({
  active: 'Hover to preview the start • Click to re-read • Esc cancels',
  outside: 'Click inside an AI response • Esc cancels',
  unreadable: 'Choose readable response text • Esc cancels',
});
export const NOTHING_TO_READ_MS = 1100;
// Re-read from here chosen with the keyboard, with neither a caret nor a selection in a reply.
export const NO_CARET_NOTICE = 'Re-read from here: first place the caret (F7 turns caret browsing on) or select text inside a response';
// A read that could not start keeps its notice this long, with the reason in the title.
export const FAILED_READ_NOTICE_MS = 4000;
const PREVIEW_LIST_MS = 500;
// Pointer presses that start a click: the page gets none of them while the user points.
const PRESSES = ['pointerdown', 'mousedown', 'pointerup', 'mouseup', 'click', 'auxclick', 'dblclick'];

// How often the reading look asks the helper whether the read still plays (as Voice Mode).
export const READING_POLL_MS = 300;

// client: stopVoice; readAloud: speakText and the manual-read flag; page: the site's reader.
export function createRepeat({
  window: win, site, page, client, readAloud, bus, candidates = createManualReadCandidates({ window: win, site, page }),
}) {
  const doc = win.document;
  let tovikManualReadStopTimer = null;
  // Raised by every new manual read and every stop: a read whose request is still on its
  // way when the user stopped it must not start the reading look again.
  let generation = 0;
  const mode = { on: false, frame: null, previewEl: null, previewStart: -1, previewEnd: -1, list: null, listAt: 0 };

  function clearTimer() {
    if (tovikManualReadStopTimer !== null) win.clearTimeout(tovikManualReadStopTimer);
    tovikManualReadStopTimer = null;
  }

  function markManualReadStopped() {
    readAloud.markManualReadStopped();
  }

  function isManualReadbackActive() {
    return readAloud.isManualReadbackActive();
  }

  function stopManualReadback(reason = 'strip stop') {
    client.stopVoice(reason);
    markManualReadStopped();
  }

  function notice(label, title, ms) {
    bus.emit(EVENTS.readNotice, { label, title, ms });
  }

  // The reading look lasts while the helper plays this read: the first playback seen is
  // followed until it ends or another replaces it; a helper that cannot tell ends the look.
  function followPlayback(mine) {
    let playing = null;
    const tick = async () => {
      tovikManualReadStopTimer = null;
      let status;
      try {
        const res = await client.helperFetch(PLAYBACK_STATUS_URL, { cache: 'no-store' });
        status = res && res.ok ? await res.json() : null;
      } catch {
        status = null;
      }
      if (mine !== generation) return;
      if (!status || !status.running || (playing !== null && status.playback_id !== playing)) {
        markManualReadStopped();
        return;
      }
      playing = status.playback_id;
      tovikManualReadStopTimer = win.setTimeout(tick, READING_POLL_MS);
    };
    tovikManualReadStopTimer = win.setTimeout(tick, READING_POLL_MS);
  }

  // Speaks a manual read and keeps the reading look while it plays. A request
  // the helper never took ends the look at once and says why on the button, so neither the
  // look nor the hold on automatic read-aloud outlives a reading that never started.
  async function playManualRead(text, options) {
    generation += 1;
    const mine = generation;
    clearTimer();
    readAloud.setManualReadbackActive(true);
    const outcome = await readAloud.speakText(text, options);
    if (mine !== generation) return outcome;
    if (!outcome || !outcome.ok) {
      const reason = (outcome && outcome.reason) || 'read-aloud failed';
      markManualReadStopped();
      notice('!', `Repeat options - could not read aloud: ${reason}`, FAILED_READ_NOTICE_MS);
      log('Manual read-aloud did not start:', reason);
      return outcome;
    }
    followPlayback(mine);
    return outcome;
  }

  function getLatestManualReadText() {
    return candidates.getLatestManualReadText({
      text: readAloud.getLastReadableText(),
      url: readAloud.getLastReadableConversationUrl ? readAloud.getLastReadableConversationUrl() : '',
    });
  }

  async function readLastResponseAloud() {
    const text = getLatestManualReadText();
    if (!text) {
      notice('!', '', NOTHING_TO_READ_MS);
      return null;
    }
    return playManualRead(text, {});
  }

  // ---- read-from-here ----

  const highlights = () => {
    try {
      return win.CSS && win.CSS.highlights && typeof win.Highlight === 'function' ? win.CSS.highlights : null;
    } catch {
      return null;
    }
  };

  function clearReadFromHereHoverHighlight() {
    mode.previewEl = null;
    mode.previewStart = -1;
    mode.previewEnd = -1;
    const registry = highlights();
    try {
      if (registry) registry.delete(TOVIK_READ_FROM_HERE_HIGHLIGHT);
    } catch {
      // nothing shown
    }
  }

  function showReadFromHereHoverHighlight(candidate, bounds) {
    if (mode.previewEl === candidate.el && mode.previewStart === bounds.start && mode.previewEnd === bounds.end) return;
    const registry = highlights();
    const range = registry ? rangeOver(bounds.map, bounds.start, bounds.end) : null;
    if (!range || range.collapsed || !range.toString()) {
      clearReadFromHereHoverHighlight();
      return;
    }
    registry.set(TOVIK_READ_FROM_HERE_HIGHLIGHT, new win.Highlight(range));
    mode.previewEl = candidate.el;
    mode.previewStart = bounds.start;
    mode.previewEnd = bounds.end;
  }

  function getCaretAtPoint(x, y) {
    try {
      if (typeof doc.caretPositionFromPoint === 'function') {
        const p = doc.caretPositionFromPoint(x, y);
        if (p && p.offsetNode) return { node: p.offsetNode, offset: p.offset };
      }
      if (typeof doc.caretRangeFromPoint === 'function') {
        const r = doc.caretRangeFromPoint(x, y);
        if (r && r.startContainer) return { node: r.startContainer, offset: r.startOffset };
      }
    } catch {
      // no caret service on this page
    }
    return null;
  }

  function insideControl(node) {
    const root = doc.getElementById(CONTROL_ID);
    return Boolean(root && node && (node === root || root.contains(node)));
  }

  // The replies as the hover preview sees them: read again at most every half second, not
  // on every frame of pointer movement (each read cleans every reply on the page).
  function previewCandidates() {
    const now = Date.now();
    if (!mode.list || now - mode.listAt > PREVIEW_LIST_MS) {
      mode.list = candidates.getReadFromHereCandidates();
      mode.listAt = now;
    }
    return mode.list;
  }

  // The caret under the pointer and the reply it lies in (else the reply under the event).
  function pointAt(event, list = candidates.getReadFromHereCandidates()) {
    const caret = getCaretAtPoint(event.clientX, event.clientY);
    let candidate = caret ? candidates.findReadFromHereCandidate(caret.node, list) : null;
    if (!candidate) {
      let first;
      try {
        const path = typeof event.composedPath === 'function' ? event.composedPath() : [];
        first = path[0] || null;
      } catch {
        first = null;
      }
      candidate = candidates.findReadFromHereCandidate(first || event.target, list);
    }
    return { caret, candidate };
  }

  function extractReadFromHereText(candidate, caret, bounds) {
    try {
      const text = bounds ? bounds.text : fullTextOf(candidate.el);
      const offset = bounds ? bounds.offset : 0;
      return candidates.cleanReadFromHereText(textFromStart(text, bounds, offset));
    } catch (err) {
      log('Re-read from here extraction failed:', getErrorMessage(err));
      return '';
    }
  }

  function hint(message) {
    bus.emit(EVENTS.readFromHere, { active: true, hint: message });
  }

  function previewReadFromHereAtPoint(event) {
    if (!mode.on) return;
    if (mode.frame !== null) win.cancelAnimationFrame(mode.frame);
    const x = event.clientX;
    const y = event.clientY;
    const target = event.target;
    let first = null;
    try {
      first = typeof event.composedPath === 'function' ? event.composedPath()[0] : null;
    } catch {
      first = null;
    }
    mode.frame = win.requestAnimationFrame(() => {
      mode.frame = null;
      if (!mode.on) return;
      try {
        if (insideControl(target)) {
          clearReadFromHereHoverHighlight();
          return;
        }
        const point = { clientX: x, clientY: y, target, composedPath: () => (first ? [first] : []) };
        const { caret, candidate } = pointAt(point, previewCandidates());
        const bounds = caret && candidate ? getReadFromHereStartWordBounds(candidate, caret, x, y) : null;
        if (!bounds) clearReadFromHereHoverHighlight();
        else showReadFromHereHoverHighlight(candidate, bounds);
      } catch {
        clearReadFromHereHoverHighlight();
      }
    });
  }

  function beginReadFromHereMode() {
    if (!candidates.getReadFromHereCandidates().length) {
      notice('!', '', NOTHING_TO_READ_MS);
      return false;
    }
    client.stopVoice('re-read from here selection');
    generation += 1;
    clearTimer();
    markManualReadStopped();
    clearReadFromHereHoverHighlight();
    mode.list = null;
    mode.on = true;
    doc.documentElement.classList.add(READ_FROM_HERE_CLASS);
    // The control closes its menus and shows the hint.
    hint(HINTS.active);
    log('Re-read from here selection mode active.');
    return true;
  }

  function cancelReadFromHereMode(reason = 'cancel') {
    const marked = doc.documentElement.classList.contains(READ_FROM_HERE_CLASS);
    if (!mode.on && !marked) return;
    mode.on = false;
    if (mode.frame !== null) win.cancelAnimationFrame(mode.frame);
    mode.frame = null;
    clearReadFromHereHoverHighlight();
    mode.list = null;
    doc.documentElement.classList.remove(READ_FROM_HERE_CLASS);
    bus.emit(EVENTS.readFromHere, { active: false, hint: '' });
    log('Re-read from here cancelled:', reason);
  }

  // Every press outside the control is the user's pointing, never the page's: the site
  // must not follow a link, open a reply's menu or start a selection under the crosshair.
  function swallow(event) {
    if (!mode.on || insideControl(event.target)) return false;
    event.preventDefault();
    event.stopImmediatePropagation();
    event.stopPropagation();
    return true;
  }

  async function readFromHereAtPoint(event) {
    if (!swallow(event)) return null;
    const { caret, candidate } = pointAt(event);
    if (!caret || !candidate) {
      hint(HINTS.outside);
      return null;
    }
    const bounds = getReadFromHereStartWordBounds(candidate, caret, event.clientX, event.clientY);
    const text = bounds ? extractReadFromHereText(candidate, caret, bounds) : '';
    if (!text) {
      hint(HINTS.unreadable);
      return null;
    }
    cancelReadFromHereMode('start selected');
    return readFromText(text);
  }

  async function readFromText(text) {
    generation += 1;
    const mine = generation;
    clearTimer();
    readAloud.setManualReadbackActive(true);
    await client.stopVoice('re-read from here');
    if (mine !== generation) return null;
    // The Repeat cache keeps the whole reply, not this fragment.
    return playManualRead(text, { remember: false });
  }

  // Where the keyboard points: the caret (caret browsing) or the start of the selection.
  function selectionCaret() {
    try {
      const selection = typeof win.getSelection === 'function' ? win.getSelection() : null;
      if (!selection || !selection.rangeCount) return null;
      const range = selection.getRangeAt(0);
      return range.startContainer ? { node: range.startContainer, offset: range.startOffset } : null;
    } catch {
      return null;
    }
  }

  // The reply text from the word at the caret or the selection's start to the reply's end,
  // or '' when the caret is not inside a reply.
  function readFromHereTextAtSelection() {
    const caret = selectionCaret();
    if (!caret || insideControl(caret.node)) return '';
    const candidate = candidates.findReadFromHereCandidate(caret.node);
    if (!candidate) return '';
    const bounds = getReadFromHereStartWordBounds(candidate, caret);
    return bounds ? extractReadFromHereText(candidate, caret, bounds) : '';
  }

  // Re-read from here without a pointer (the menu chosen with a key, or the command).
  async function readFromHereAtSelection() {
    cancelReadFromHereMode('keyboard start');
    const text = readFromHereTextAtSelection();
    if (!text) {
      notice('!', NO_CARET_NOTICE, FAILED_READ_NOTICE_MS);
      return null;
    }
    log('Re-read from here from the caret or selection.');
    return readFromText(text);
  }

  function onPress(event) {
    if (event.type === 'click') readFromHereAtPoint(event);
    else swallow(event);
  }

  function start(signal) {
    // At the window, before any listener of the page; the control's own presses pass.
    for (const type of PRESSES) win.addEventListener(type, onPress, { capture: true, signal });
    doc.addEventListener('pointermove', previewSafely, { capture: true, passive: true, signal });
    bus.on(EVENTS.manualReadChanged, 'repeat', ({ stopped }) => {
      if (!stopped) return;
      generation += 1;
      clearTimer();
    }, signal);
    bus.on(EVENTS.stopAll, 'repeat', ({ reason }) => cancelReadFromHereMode(reason || 'stop'), signal);
    // The read belonged to the conversation left behind.
    bus.on(EVENTS.conversationChanged, 'repeat', () => {
      if (isManualReadbackActive()) markManualReadStopped();
    }, signal);
  }

  function previewSafely(event) {
    try {
      previewReadFromHereAtPoint(event);
    } catch {
      // the preview is a help, never a failure
    }
  }

  return {
    start,
    markManualReadStopped,
    isManualReadbackActive,
    stopManualReadback,
    readLastResponseAloud,
    getLatestManualReadText,
    beginReadFromHereMode,
    cancelReadFromHereMode,
    previewReadFromHereAtPoint,
    readFromHereAtPoint,
    readFromHereAtSelection,
    readFromHereTextAtSelection,
    extractReadFromHereText,
    readFromText,
    getCaretAtPoint,
    isReadFromHereActive: () => mode.on,
    candidates,
  };
}
