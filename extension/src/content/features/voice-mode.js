// Voice Mode and single-turn dictation share one voice session per page (`hf`): this module
// owns it. A single-turn session (the Mic, Ctrl+Shift+V) listens once and appends the
// transcript to the draft for review; a continuous session (the Voice Mode button) listens,
// sends, waits until the reply has been read aloud and listens again. Read-aloud asks it
// whether a reply is the session's playback, the connectors whether a wait belongs to it,
// the site readers whether it is asking the page. The microphone itself is dictation.js.
import { EVENTS } from '../core/events.js';
import { log, warn } from '../../shared/log.js';
import { PLAYBACK_STATUS_URL } from '../../shared/helper-endpoints.js';
import { getErrorMessage } from '../errors.js';
import { cleanSpeechText } from '../text.js';
import { gateChunk, readSilenceDelay, resetGate, clampSilenceDelay, HF_SILENCE_KEY } from './chunk-gate.js';
import { describeEnding } from './voice-endings.js';
import { isNewChatRoute } from '../sites/routes.js';

export const HF_IDLE_MS = 60000;
export const HF_MONITOR_MS = 150;
export const HF_PHASE_LIMIT_MS = 300000;
export const HF_WAIT_LIMIT_MS = 600000;
// A reply the connector never sees ends the wait this long after the site last showed it
// was still writing.
export const HF_REPLY_WAIT_MS = 120000;
export const HF_ROUTE_GRACE_MS = 5000;
export const HF_PLAYBACK_POLL_MS = 300;
export const HF_AFTER_PLAYBACK_MS = 450;
export const HF_DRAFT_SETTLE_MS = 300;
export const IDLE_COMPOSER_WARNING = 'Voice mode requires an idle composer.';

export function routeOf(pathname) {
  return String(pathname || '').replace(/\/+$/, '') || '/';
}

// How a new chat's address is adopted while the first reply is awaited, where the profile
// has no voiceRoutes: once the send went out, a new-chat route's move to a real one is this
// session's chat when the sent text shows as a new user turn. newChat answers 'adopt',
// 'adopt, still first', 'wait' (tolerated for a while) or null (the conversation changed).
function genericVoiceRoutes(site) {
  const isBlank = (route) => isNewChatRoute(route, site);
  return {
    isBlank,
    knownTurns: () => null,
    newChat: ({ session, from, to, submission }) => {
      if (!session.dispatched || !isBlank(from) || isBlank(to)) return null;
      return submission && submission.genericUserMatch(session) ? 'adopt' : 'wait';
    },
  };
}

const squash = (text) => cleanSpeechText(text).replace(/\s+/g, ' ').trim();

// The page-wide record, created before the site readers so they can ask whether a session
// exists or Voice Mode's idle check is asking the page (the readers then skip hidden and
// disabled controls).
export function createVoiceSession() {
  let current = null;
  let checkingBusy = false;
  return {
    current: () => current,
    set(session) {
      current = session;
    },
    isAsking: () => Boolean(current) || checkingBusy,
    setCheckingBusy(value) {
      checkingBusy = Boolean(value);
    },
  };
}

// The recorder as Voice Mode sees it when there is none (pages and tests without a
// microphone): nothing ever records.
const NO_RECORDER = Object.freeze({
  state: { recording: false, stopping: false, chunks: [] },
  isBusy: () => false,
  startLocalDictation: async () => {},
  stopLocalDictation: async () => {},
  finishAtLimit: () => false,
  releaseForSession: () => {},
  indicator: { showDictationFailure: () => {}, showKeptTranscript: () => {}, showNotice: () => {} },
});

// deps: site (the profile's voiceRoutes and voiceGenerating), prompt (prompt discovery and
// insertion), page (the site reader: its user turns, the busy test), submission (the voice
// sends), client (the helper transport: the owned stop, the playback status), recorder
// (dictation.js), storage (the page's local storage, for the silence delay).
export function createVoiceMode({
  window: win, bus, voiceSession, site = null, prompt = null, page = null, submission = null, client = null,
  recorder = NO_RECORDER, storage = null, now = () => Date.now(),
  sleep = (ms) => new Promise((r) => { win.setTimeout(r, ms); }),
}) {
  const doc = win.document;
  const routes = (site && site.voiceRoutes) || genericVoiceRoutes(site);
  let silenceMs = storage ? readSilenceDelay(storage) : readSilenceDelay({ get: () => null });

  const current = () => voiceSession.current();
  const isCurrent = (session) => Boolean(session) && current() === session && !session.cancelled;
  const hidden = () => Boolean(doc.hidden) || doc.visibilityState === 'hidden';
  const route = () => routeOf(win.location.pathname);
  const composer = () => (prompt ? prompt.findPromptInput() : null);
  const composerText = (el) => (prompt && el ? prompt.getPromptInputText(el) : '');

  // The floating control, built later, paints its Voice Mode button from this event.
  function hfPaint(label) {
    bus.emit(EVENTS.voiceChanged, { label, session: current() });
  }

  function setPhase(session, phase) {
    session.phase = phase;
    session.started = now();
  }

  function say(text) {
    if (!text) return;
    try {
      recorder.indicator.showNotice(text);
    } catch (err) {
      warn('Could not show the notice:', getErrorMessage(err));
    }
  }

  // Every ending goes through here. Speech already heard is kept unless the ending is the
  // user's own cancel: the recorder finishes the transcription and says where the words went;
  // otherwise the ending is said here.
  function hfEnd(reason) {
    const session = current();
    if (!session) return;
    const rec = recorder.state;
    const recording = rec.hfSession === session && rec.recording && !rec.stopping;
    const ending = describeEnding(reason, { single: session.single, recording });
    voiceSession.set(null);
    if (session.monitor) win.clearInterval(session.monitor);
    session.monitor = null;
    session.cancelled = true;
    hfPaint('off');
    log('Voice session ended:', reason);
    if (session.phase === 'speaking' && reason !== 'unrelated playback' && client) {
      client.stopOwnedReadAloudOnConversationSwitch();
    }
    let outcome = 'none';
    try {
      outcome = recorder.releaseForSession(session, ending) || 'none';
    } catch (err) {
      warn('Recorder release failed:', getErrorMessage(err));
    }
    if (outcome === 'none' && !ending.byUser) say(ending.text);
  }

  function tolerate(session) {
    if (!session.mismatch) session.mismatch = now();
    if (now() - session.mismatch < HF_ROUTE_GRACE_MS) return false;
    hfEnd('conversation changed');
    return false;
  }

  function adopt(session, to, keepFirst = false) {
    session.route = to;
    session.mismatch = 0;
    if (!keepFirst) session.first = false;
    return true;
  }

  // True while the session may go on in this conversation.
  function hfRouteOK(session) {
    if (!isCurrent(session)) return false;
    if (hidden()) return false;
    const to = route();
    if (to === session.route) {
      session.mismatch = 0;
      return true;
    }
    const waitingFirst = session.phase === 'waiting' && session.first;
    const verdict = waitingFirst ? routes.newChat({ session, from: session.route, to, page, submission }) : null;
    if (verdict === 'adopt') return adopt(session, to);
    if (verdict === 'adopt, still first') return adopt(session, to, true);
    if (verdict === 'wait') return tolerate(session);
    hfEnd('conversation changed');
    return false;
  }

  function isSiteGenerating() {
    try {
      if (site && site.voiceGenerating) return site.voiceGenerating(win);
      if (!page || typeof page.isSiteBusy !== 'function') return false;
      voiceSession.setCheckingBusy(true);
      try {
        return Boolean(page.isSiteBusy());
      } finally {
        voiceSession.setCheckingBusy(false);
      }
    } catch {
      return false;
    }
  }

  function monitorTick(session) {
    if (!isCurrent(session)) {
      if (session.monitor) win.clearInterval(session.monitor);
      return;
    }
    if (!hfRouteOK(session)) return;
    const t = now();
    if (!session.single && session.phase === 'listening' && !session.heard && t > session.idleDeadline) {
      hfEnd('voice inactivity timeout');
      return;
    }
    if (session.phase === 'waiting') {
      // A reply still being written keeps the wait going (looked at once a second); one the
      // connector never sees ends it.
      if (t - (session.busyCheckedAt || 0) >= 1000) {
        session.busyCheckedAt = t;
        if (isSiteGenerating()) session.started = t;
      }
      if (t - session.started > HF_REPLY_WAIT_MS) hfEnd('reply wait timeout');
      return;
    }
    const limit = session.phase === 'speaking' ? HF_WAIT_LIMIT_MS : HF_PHASE_LIMIT_MS;
    if (t - session.started > limit) {
      // Speech already heard is transcribed, never thrown away at the limit.
      if (session.phase === 'listening' && recorder.finishAtLimit(session, 'Session phase limit')) return;
      hfEnd('session timeout');
    }
  }

  async function hfListen(session, preserveIdleDeadline = false) {
    if (!hfRouteOK(session)) return;
    const box = composer();
    if ((!session.single && composerText(box)) || recorder.isBusy()) {
      hfEnd('composer or recorder busy');
      return;
    }
    if (session.single) {
      session.initialDraft = composerText(box);
    } else {
      if (!preserveIdleDeadline || !session.idleDeadline) session.idleDeadline = now() + HF_IDLE_MS;
      if (now() > session.idleDeadline) {
        hfEnd('voice inactivity timeout');
        return;
      }
    }
    setPhase(session, 'listening');
    resetGate(session);
    hfPaint('listening');
    await recorder.startLocalDictation(session);
    if (isCurrent(session) && !recorder.state.recording) hfEnd('microphone did not start');
  }

  // Why a session cannot start now, in plain words; '' when it can. A single-turn dictation
  // sends nothing, so a reply being written does not stop it.
  function refusal(single) {
    const box = composer();
    if (current() || recorder.isBusy()) return 'the microphone is busy; wait for the current dictation to finish.';
    if (hidden()) return 'this tab is hidden.';
    if (!box) return 'no prompt box was found on this page.';
    if (!single && composerText(box)) return 'the prompt box must be empty to start; send or clear it first.';
    if (!single && isSiteGenerating()) return 'the site is still writing a reply; start when it has finished.';
    return '';
  }

  function hfStart(single) {
    const ui = recorder.indicator;
    if (ui.hasPendingRetry && ui.hasPendingRetry()) {
      // Its own notice stays: the kept recording exists nowhere else.
      warn(IDLE_COMPOSER_WARNING, 'a recording waits for Retry');
      ui.nudgeRetry('Press Retry or Dismiss before starting a new dictation.');
      return null;
    }
    const why = refusal(single);
    if (why) {
      warn(IDLE_COMPOSER_WARNING, why);
      say(`${single ? 'Tovik Dictation' : 'Voice Mode'}: ${why}`);
      return null;
    }
    const r = route();
    const session = {
      single: Boolean(single),
      autoSend: !single,
      route: r,
      phase: 'starting',
      first: routes.isBlank(r),
      started: now(),
      users: [],
      sent: '',
      mismatch: 0,
      monitor: null,
      cancelled: false,
      initialDraft: '',
      idleDeadline: 0,
      voiced: 0,
      quiet: 0,
      heard: false,
      lead: [],
    };
    voiceSession.set(session);
    session.monitor = win.setInterval(() => monitorTick(session), HF_MONITOR_MS);
    hfListen(session, false);
    return session;
  }

  function hfToggle() {
    if (current()) hfEnd('voice mode toggled off');
    else hfStart(false);
  }

  // The chunk gate: called by the recorder for every chunk; true keeps the chunk.
  function hfAudio(chunk, state) {
    const session = state.hfSession;
    if (!isCurrent(session) || session.phase !== 'listening') return false;
    const rate = state.audioContext && Number(state.audioContext.sampleRate) > 0 ? Number(state.audioContext.sampleRate) : 48000;
    const verdict = gateChunk(session, chunk, rate, silenceMs);
    if (verdict.lead) state.chunks.push(...verdict.lead);
    if (verdict.stop && !state.stopping) {
      setPhase(session, 'transcribing');
      hfPaint('transcribing');
      queueMicrotask(() => {
        if (isCurrent(session)) recorder.stopLocalDictation('hands-free silence');
      });
    }
    return verdict.retain;
  }

  // A transcript that cannot go into the composer stays in the indicator, with its reason.
  function keep(text, reason) {
    try {
      recorder.indicator.showKeptTranscript(text, reason);
    } catch (err) {
      warn('Could not show the kept transcript:', getErrorMessage(err));
    }
  }

  async function hfSubmitSingle(session, transcript, state) {
    if (!isCurrent(session) || !hfRouteOK(session)) return;
    const box = composer();
    const text = cleanSpeechText(transcript);
    if (!state.originPrompt || box !== state.originPrompt || composerText(box) !== session.initialDraft) {
      hfEnd('composer changed');
      if (text) keep(text, 'the prompt box changed while you spoke, so nothing was inserted');
      return;
    }
    if (!text) {
      hfEnd('empty transcript');
      return;
    }
    if (!prompt.insertTextIntoPrompt(text, true)) {
      hfEnd('insertion failed');
      keep(text, 'the prompt box did not take the text');
      return;
    }
    hfEnd('draft ready for review');
  }

  async function hfSubmitContinuous(session, transcript, state) {
    const box = composer();
    const text = cleanSpeechText(transcript);
    if (!isCurrent(session) || !hfRouteOK(session) || !box || box !== state.originPrompt || composerText(box)) {
      if (isCurrent(session)) hfEnd('composer changed');
      if (text) keep(text, 'the prompt box changed while you spoke, so nothing was sent');
      return;
    }
    if (!text) {
      hfEnd('empty transcript');
      return;
    }
    session.users = routes.knownTurns(page) || session.users;
    if (!prompt.insertTextIntoPrompt(text)) {
      hfEnd('insertion failed');
      keep(text, 'the prompt box did not take the text');
      return;
    }
    await sleep(HF_DRAFT_SETTLE_MS);
    const holds = () => squash(composerText(box)) === squash(text);
    if (!isCurrent(session) || !hfRouteOK(session) || composer() !== box || !holds()) {
      if (isCurrent(session)) hfEnd('draft changed');
      return;
    }
    session.sent = text;
    setPhase(session, 'waiting');
    hfPaint('sending');
    const guard = () => isCurrent(session) && hfRouteOK(session) && holds();
    let sent = false;
    try {
      sent = await submission.voiceSubmit(session, guard, () => isCurrent(session));
    } catch (err) {
      warn('Voice submission failed:', getErrorMessage(err));
    }
    if (!isCurrent(session)) return;
    if (!sent) hfEnd('submission failed');
    else if (session.phase === 'waiting') hfPaint('waiting for reply');
  }

  // The transcript step, called by the recorder.
  function hfSubmit(session, transcript, state) {
    return session.single ? hfSubmitSingle(session, transcript, state) : hfSubmitContinuous(session, transcript, state);
  }

  async function hfWaitForPlayback(session, response) {
    try {
      if (!response || !response.ok) throw new Error(`speech HTTP ${response ? response.status : 0}`);
      let ack = null;
      try {
        ack = await response.json();
      } catch {
        ack = null;
      }
      if (!ack || !ack.playback_id) throw new Error('missing playback acknowledgement');
      while (isCurrent(session) && hfRouteOK(session)) {
        await sleep(HF_PLAYBACK_POLL_MS);
        if (!isCurrent(session) || !hfRouteOK(session)) return;
        let status = null;
        try {
          const res = await client.helperFetch(PLAYBACK_STATUS_URL, { cache: 'no-store' });
          status = res.ok ? await res.json() : null;
        } catch {
          status = null;
        }
        if (!status) throw new Error('playback status unavailable');
        if (status.playback_id !== ack.playback_id) throw new Error('playback replaced or cancelled');
        if (status.running) continue;
        if (status.exit_code !== 0) throw new Error('playback did not complete normally');
        await sleep(HF_AFTER_PLAYBACK_MS);
        if (isCurrent(session) && hfRouteOK(session)) hfListen(session, false);
        return;
      }
    } catch (err) {
      if (isCurrent(session)) hfEnd(getErrorMessage(err));
    }
  }

  // Ends the session on a trusted key typed into the composer.
  function onComposerKey(event) {
    const session = current();
    if (!session || !event.isTrusted) return;
    const key = String(event.key || '');
    if (!(key.length === 1 || key === 'Backspace' || key === 'Delete' || key === 'Enter')) return;
    const box = composer();
    if (!box) return;
    const path = typeof event.composedPath === 'function' ? event.composedPath() : [event.target];
    if (path.includes(box) || (event.target && box.contains && box.contains(event.target))) hfEnd('manual composer input');
  }

  return {
    session: () => current(),
    hfPaint,
    hfEnd,
    hfRouteOK,
    hfStart,
    hfToggle,
    hfListen,
    hfAudio,
    hfSubmit,
    hfWaitForPlayback,
    isSiteGenerating,
    getSilenceDelay: () => silenceMs,
    // Takes effect at once, for the running session too.
    setSilenceDelay(ms) {
      silenceMs = clampSilenceDelay(ms);
      if (storage) storage.set(HF_SILENCE_KEY, String(silenceMs));
      return silenceMs;
    },
    start(signal) {
      bus.on(EVENTS.stopAll, 'voice mode', ({ reason }) => hfEnd(reason), signal);
      bus.on(EVENTS.conversationChanged, 'voice mode', () => {
        const session = current();
        if (session) hfRouteOK(session);
      }, signal);
      bus.on(EVENTS.playbackStarted, 'voice mode', ({ handsFree, session, response }) => {
        if (handsFree && session && isCurrent(session)) hfWaitForPlayback(session, response);
      }, signal);
      doc.addEventListener('keydown', onComposerKey, { capture: true, signal });
      doc.addEventListener('visibilitychange', () => {
        if (hidden()) hfEnd('tab hidden');
      }, { signal });
      win.addEventListener('pagehide', () => hfEnd('page exit'), { signal });
    },
  };
}
