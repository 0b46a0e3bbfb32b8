// Speaks each finished reply once on Claude, DeepSeek, Gemini and Grok. One state machine
// for all four: a send arms a wait, the replies already on the page form the baseline, and
// a reply outside the baseline is spoken once it has stopped changing while the site shows
// no generation control. Replies are told apart by fingerprint, not by element, because
// these sites replace their reply elements freely.
import { getDeepActiveElement, getLabel, isVisible } from '../dom.js';
import { EVENTS } from '../core/events.js';
import { labelledLog } from '../../shared/log.js';
import { fingerprint, isJunkText } from '../text.js';
import { NO_VOICE } from '../read-aloud/read-aloud.js';
import { attr, closest, contains, isInside } from '../sites/page-reading.js';
import { isNewChatRoute } from '../sites/routes.js';
import { createSingleTimer, guarded, windowTimers } from './scheduling.js';

export const GENERIC_START_SUPPRESS_MS = 2000;
export const GENERIC_PRIME_AFTER_MS = 1500;
export const GENERIC_SETTLE_MS = 1600;
export const GENERIC_WAIT_LIMIT_MS = 600000;
export const GENERIC_FIRST_CHAT_WINDOW_MS = 30000;
export const GENERIC_URL_POLL_MS = 400;
const DEFAULT_ROUTE_SUPPRESS_MS = 650;
const RECENT_TYPING_MS = 20000;

// site: the site's profile (sites/<site>.js); page: its reader (sites/site-page.js);
// readAloud: speakText and the manual-read state; voice: the Voice Mode session.
export function createGenericConnector({
  window: win, site, page, client, readAloud, bus, voice = NO_VOICE, timers = windowTimers(win),
}) {
  const doc = win.document;
  const id = site.id;
  const label = site.label;
  const { log } = labelledLog(label);
  const check = createSingleTimer(timers);
  const now = () => timers.now();

  const state = {
    pending: false,
    pendingStartedAt: 0,
    pendingRoute: '',
    pendingStartedInBlankChat: false,
    candidateText: '',
    candidateSince: 0,
    baseline: new Set(),
    lastSpoken: '',
    lastUrl: '',
    suppressUntil: 0,
    lastUserTurn: '',
    lastComposerActivityAt: 0,
    voiceOwner: null,
    lastCandidateCount: -1,
  };

  const path = () => win.location.pathname;
  const manualReadActive = () => readAloud.isManualReadbackActive();
  const schedule = (ms) => check.schedule(guarded(`${label} check`, maybeSpeakAfterSettled), ms);
  const userTurnFingerprint = () => page.userTurnFingerprint();

  function captureBaseline() {
    state.baseline = new Set(page.getTextCandidates().map((c) => fingerprint(c.text)));
    const turn = userTurnFingerprint();
    if (turn) state.lastUserTurn = turn;
    log('baseline captured:', state.baseline.size);
  }

  function newestOutsideBaseline(candidates) {
    const fresh = candidates.filter((c) => !state.baseline.has(fingerprint(c.text)));
    return fresh.length ? fresh[fresh.length - 1].text : '';
  }

  function findLatestAssistantText() {
    return newestOutsideBaseline(page.getReplyCandidates());
  }

  function primePage() {
    state.pending = false;
    state.voiceOwner = null;
    state.pendingStartedAt = 0;
    state.candidateText = '';
    state.candidateSince = 0;
    check.cancel();
    captureBaseline();
  }

  // session: the voice session a "voice mode" wait belongs to.
  function armForSend(source, session = null) {
    const byVoice = source === 'voice mode';
    if (site.suppressSendsAfterRouteChange && !byVoice && now() < state.suppressUntil) return;
    if (state.pending && state.voiceOwner && voice.session() === state.voiceOwner && !byVoice) return;
    if (site.doubleArmMs && state.pending && now() - state.pendingStartedAt < site.doubleArmMs
        && state.pendingRoute === path()) return;
    state.voiceOwner = byVoice ? session || voice.session() || null : null;
    state.pending = true;
    state.pendingStartedAt = now();
    state.pendingRoute = path();
    state.pendingStartedInBlankChat = isNewChatRoute(state.pendingRoute, site);
    state.candidateText = '';
    state.candidateSince = 0;
    state.lastCandidateCount = -1;
    captureBaseline();
    check.cancel();
    if (byVoice) state.baseline = new Set(page.getVoiceCandidates().map((c) => fingerprint(c.text)));
    log('armed:', source);
    schedule(350);
  }

  function conversationChanged(from, to, suppressMs) {
    client.stopOwnedReadAloudOnConversationSwitch();
    if (suppressMs) state.suppressUntil = now() + suppressMs;
    primePage();
    bus.emit(EVENTS.conversationChanged, { from, to });
  }

  function firstChatAssigned(oldPath, newPath) {
    return state.pending && state.pendingStartedInBlankChat && isNewChatRoute(oldPath, site)
      && !isNewChatRoute(newPath, site) && now() - state.pendingStartedAt < GENERIC_FIRST_CHAT_WINDOW_MS;
  }

  function handOver(text, owner) {
    // The prompt this reply answers is on the page by now: it is the last user turn, so a
    // page update before the baseline below (Claude and Grok name a new chat at about that
    // time) cannot pass for a new prompt and stop the reply it produced.
    const turn = userTurnFingerprint();
    if (turn) state.lastUserTurn = turn;
    const print = fingerprint(text);
    if (print && (owner || print !== state.lastSpoken)) {
      if (site.watchRoute) log('response settled; dispatching read-aloud.');
      readAloud.speakText(text, { handsFreeAuto: Boolean(owner), automatic: true });
      state.lastSpoken = print;
    }
    state.pending = false;
    state.voiceOwner = null;
    state.pendingStartedAt = 0;
    state.candidateText = '';
    // The spoken reply joins the baseline once the page has settled around it.
    timers.setTimeout(guarded(`${label} baseline`, () => {
      if (!state.pending) captureBaseline();
    }), 500);
  }

  function maybeSpeakAfterSettled() {
    if (!state.pending) return;
    const owner = state.voiceOwner;
    if (owner) {
      if (voice.session() !== owner) {
        primePage();
        return;
      }
      if (!voice.hfRouteOK(owner) || !owner.accepted) {
        if (voice.session() !== owner) primePage();
        else schedule(350);
        return;
      }
    }
    if (site.watchRoute && path() !== state.pendingRoute) {
      if (firstChatAssigned(state.pendingRoute, path())) {
        state.pendingRoute = path();
      } else {
        if (site.traceWaits) log('cancelled pending readback: route changed', state.pendingRoute, path());
        conversationChanged(state.pendingRoute, path(), 0);
        return;
      }
    }
    if (manualReadActive()) {
      schedule(500);
      return;
    }
    if (client.isBridgeTabBackgrounded()) {
      log('readback deferred until this tab is visible.');
      return;
    }
    if (now() - state.pendingStartedAt > GENERIC_WAIT_LIMIT_MS) {
      log('timed out waiting for response.');
      primePage();
      return;
    }
    if (page.isSiteBusy()) {
      if (site.traceWaits && !state.candidateText && now() - state.pendingStartedAt < 1200) {
        log('waiting: visible generation control.');
      }
      schedule(450);
      return;
    }
    const text = owner ? newestOutsideBaseline(page.getVoiceCandidates()) : findLatestAssistantText();
    if (!text || isJunkText(text)) {
      if (site.traceWaits) {
        const count = page.getTextCandidates().length;
        if (count !== state.lastCandidateCount) {
          state.lastCandidateCount = count;
          log('waiting: reply candidates', count, 'baseline', state.baseline.size);
        }
      }
      schedule(350);
      return;
    }
    if (text !== state.candidateText) {
      state.candidateText = text;
      state.candidateSince = now();
      schedule(350);
      return;
    }
    if (now() - state.candidateSince < GENERIC_SETTLE_MS) {
      schedule(350);
      return;
    }
    handOver(text, owner);
  }

  // ---- send detection ----

  function isPromptBox(el) {
    const prompt = page.getPromptBox();
    if (prompt) {
      if (el === prompt || contains(prompt, el)) return true;
      const active = getDeepActiveElement(doc);
      if (active && (active === prompt || contains(prompt, active))) return true;
    }
    return page.inputSelectors.some((selector) => isInside(el, selector));
  }

  function isSendButtonClick(event) {
    const button = closest(event.target, "button,[role='button']");
    if (!button || !isVisible(button)) return false;
    if (page.isSendByPlace && page.isSendByPlace(button)) return true;
    const aria = attr(button, 'aria-label').toLowerCase();
    return getLabel(button).includes('send') || attr(button, 'data-testid').toLowerCase().includes('send')
      || aria.includes('send') || aria.includes('submit');
  }

  function interruptGenericReadbackForNewPrompt(source) {
    client.stopVoice(`${id} ${source}`);
    readAloud.markManualReadStopped();
    bus.emit(EVENTS.sendDetected, { source, session: null });
  }

  const onKeyDown = guarded(`${label} send key`, (event) => {
    if (event.key !== 'Enter' || event.shiftKey || !isPromptBox(event.target)) return;
    interruptGenericReadbackForNewPrompt('enter send');
    armForSend('enter');
  });

  const onClick = guarded(`${label} send click`, (event) => {
    if (!isSendButtonClick(event)) return;
    const session = voice.session();
    if (event.isTrusted && session && !session.single) voice.hfEnd('manual send');
    interruptGenericReadbackForNewPrompt('send button');
    armForSend('send button');
  });

  const onInput = guarded(`${label} input`, (event) => {
    if (isPromptBox(event.target)) state.lastComposerActivityAt = now();
  });

  const onSubmit = guarded(`${label} form submit`, (event) => {
    const prompt = page.getPromptBox();
    const form = event.target;
    if (!prompt || !form || typeof form.contains !== 'function' || !form.contains(prompt)) return;
    interruptGenericReadbackForNewPrompt('form submit');
    armForSend(`${id} form submit`);
  });

  function noticeNewUserTurn(manual) {
    if (state.pending || !site.userTurnArms) return;
    const turn = userTurnFingerprint();
    if (!turn || turn === state.lastUserTurn) return;
    // The fingerprint advances even during a manual read, so re-rendering cannot pose as a
    // new prompt afterwards.
    state.lastUserTurn = turn;
    if (manual) return;
    if (site.userTurnArms === 'after typing' && now() - state.lastComposerActivityAt > RECENT_TYPING_MS) return;
    interruptGenericReadbackForNewPrompt('new user turn');
    armForSend(`${id} user turn`);
  }

  // While idle: an address comparison and, where a user turn arms, one user-turn scan.
  const handleGenericPageUpdate = guarded(`${label} page update`, () => {
    if (client.isBridgeTabBackgrounded()) return;
    const manual = manualReadActive();
    noticeNewUserTurn(manual);
    const url = win.location.href;
    if (url !== state.lastUrl) {
      const oldPath = state.lastUrl ? new URL(state.lastUrl).pathname : path();
      state.lastUrl = url;
      const newPath = path();
      if (newPath !== oldPath) {
        if (firstChatAssigned(oldPath, newPath)) {
          state.pendingRoute = newPath;
          if (site.watchRoute) log('first-chat URL assigned; retaining readback.');
        } else {
          conversationChanged(oldPath, newPath, site.routeSuppressMs || DEFAULT_ROUTE_SUPPRESS_MS);
          return;
        }
      }
    }
    if (!manual) maybeSpeakAfterSettled();
  });

  const onVisibility = guarded(`${label} visibility`, () => {
    if (client.isBridgeTabBackgrounded() || !state.pending) return;
    state.pendingStartedAt = now();
    log('tab visible; resuming deferred readback.');
    schedule(75);
  });

  let stopped = false;

  // The sites change history without a DOM mutation.
  function pollAddress() {
    if (stopped) return;
    if (win.location.href !== state.lastUrl && !client.isBridgeTabBackgrounded()) handleGenericPageUpdate();
    timers.setTimeout(pollAddress, GENERIC_URL_POLL_MS);
  }

  function start(signal) {
    state.suppressUntil = now() + GENERIC_START_SUPPRESS_MS;
    state.lastUrl = win.location.href;
    state.lastUserTurn = userTurnFingerprint();
    const capture = { capture: true, signal };
    doc.addEventListener('keydown', onKeyDown, capture);
    doc.addEventListener('click', onClick, capture);
    if (site.userTurnArms === 'after typing') doc.addEventListener('input', onInput, capture);
    if (site.armOnFormSubmit) doc.addEventListener('submit', onSubmit, capture);
    doc.addEventListener('visibilitychange', onVisibility, { passive: true, signal });
    // Voice submission announces its send just before it goes out: the wait belongs to the session.
    bus.on(EVENTS.sendDetected, `${label} connector`, ({ source, session }) => {
      if (source === 'voice mode') armForSend('voice mode', session);
    }, signal);
    let observer = null;
    if (typeof win.MutationObserver === 'function' && doc.body) {
      observer = new win.MutationObserver(handleGenericPageUpdate);
      observer.observe(doc.body, { childList: true, subtree: true, characterData: true });
    }
    if (signal) {
      signal.addEventListener('abort', () => {
        stopped = true;
        check.cancel();
        if (observer) observer.disconnect();
      }, { once: true });
    }
    timers.setTimeout(pollAddress, GENERIC_URL_POLL_MS);
    timers.setTimeout(guarded(`${label} prime`, () => {
      if (!state.pending) primePage();
    }), GENERIC_PRIME_AFTER_MS);
    log('connector loaded. Mini-universal . Port 5055.');
  }

  return {
    state,
    start,
    armForSend,
    primePage,
    captureBaseline,
    findLatestAssistantText,
    maybeSpeakAfterSettled,
    handlePageUpdate: handleGenericPageUpdate,
    isPromptBox,
    isSendButtonClick,
  };
}
