// Speaks each finished reply once on Claude, DeepSeek, Gemini and Grok. One state machine
// for all four: a send arms a wait, the replies already on the page form the baseline, and
// a reply outside the baseline is spoken once it has stopped changing while the site shows
// no generation control. Replies are told apart by fingerprint, not by element, because
// these sites replace their reply elements freely.
import { getDeepActiveElement, getLabel, isVisible } from '../dom.js';
import { callHook } from '../hooks.js';
import { fingerprint, isJunkText } from '../text.js';
import { attr, box, closest, contains, isInside, queryOne } from '../sites/page-reading.js';
import { createSingleTimer, guarded, windowTimers } from './scheduling.js';

export const GENERIC_START_SUPPRESS_MS = 2000;
export const GENERIC_PRIME_AFTER_MS = 1500;
export const GENERIC_SETTLE_MS = 1600;
export const GENERIC_WAIT_LIMIT_MS = 600000;
export const GENERIC_FIRST_CHAT_WINDOW_MS = 30000;
export const GENERIC_URL_POLL_MS = 400;
// After a conversation change, sends are not armed for a while on DeepSeek and Gemini (their
// pages replay key and click events while loading a conversation).
export const ROUTE_SUPPRESS_MS = { claude: 650, grok: 650, deepseek: 2500, gemini: 2500 };
const CLAUDE_RECENT_TYPING_MS = 20000;
const CLAUDE_DOUBLE_ARM_MS = 500;

const NEW_CHAT_PATHS = ['/', '/new', '/chat/new', '/new-chat'];
const SITE_NEW_CHAT_PATHS = { gemini: ['/app'], deepseek: ['/a/chat'] };

export function isNewChatRoute(path, siteId) {
  const p = String(path || '').replace(/\/+$/, '') || '/';
  return NEW_CHAT_PATHS.includes(p) || (SITE_NEW_CHAT_PATHS[siteId] || []).includes(p);
}

export function createGenericConnector({ window: win, site, page, client, hooks = {}, timers = windowTimers(win) }) {
  const doc = win.document;
  const id = site.id;
  const label = site.label;
  const LOG = `[AI Sayvo] ${label}`;
  const check = createSingleTimer(timers);
  const now = () => timers.now();
  const routeRules = id === 'claude' || id === 'grok';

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
    lastGrokUserTurn: '',
    lastClaudeUserTurn: '',
    lastComposerActivityAt: 0,
    voiceOwner: null,
    lastClaudeCandidateCount: -1,
  };

  const path = () => win.location.pathname;
  const manualReadActive = () => Boolean(callHook(hooks, 'isManualReadbackActive'));
  const schedule = (ms) => check.schedule(guarded(`${label} check`, maybeSpeakAfterSettled), ms);
  const userTurnFingerprint = () => (id === 'grok' ? page.getLatestGrokUserTurnFingerprint()
    : id === 'claude' ? page.getClaudeUserTurnFingerprint() : '');
  const voiceCandidates = () => (id === 'gemini' ? page.getGeminiAssistantTextCandidates() : page.getTextCandidates());

  function captureBaseline() {
    state.baseline = new Set(page.getTextCandidates().map((c) => fingerprint(c.text)));
    const turn = userTurnFingerprint();
    if (turn && id === 'grok') state.lastGrokUserTurn = turn;
    if (turn && id === 'claude') state.lastClaudeUserTurn = turn;
    console.log(`${LOG} baseline captured:`, state.baseline.size);
  }

  function newestOutsideBaseline(candidates) {
    const fresh = candidates.filter((c) => !state.baseline.has(fingerprint(c.text)));
    return fresh.length ? fresh[fresh.length - 1].text : '';
  }

  function findLatestAssistantText() {
    const candidates = page.getTextCandidates();
    if (!candidates.length) return '';
    // Gemini can expose a whole transcript wrapper; only the specific answer nodes count.
    if (id === 'gemini') return newestOutsideBaseline(page.getGeminiAssistantTextCandidates());
    return newestOutsideBaseline(candidates);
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

  function armForSend(source) {
    const voice = source === 'voice mode';
    if ((id === 'deepseek' || id === 'gemini') && !voice && now() < state.suppressUntil) return;
    if (state.pending && state.voiceOwner && hooks.hf === state.voiceOwner && !voice) return;
    // One send raises a key, a click and a form submit.
    if (id === 'claude' && state.pending && now() - state.pendingStartedAt < CLAUDE_DOUBLE_ARM_MS
        && state.pendingRoute === path()) return;
    state.voiceOwner = voice ? hooks.hf || null : null;
    state.pending = true;
    state.pendingStartedAt = now();
    state.pendingRoute = path();
    state.pendingStartedInBlankChat = isNewChatRoute(state.pendingRoute, id);
    state.candidateText = '';
    state.candidateSince = 0;
    state.lastClaudeCandidateCount = -1;
    captureBaseline();
    check.cancel();
    if (voice) state.baseline = new Set(voiceCandidates().map((c) => fingerprint(c.text)));
    console.log(`${LOG} armed:`, source);
    schedule(350);
  }

  function conversationChanged(suppressMs) {
    client.stopOwnedReadAloudOnConversationSwitch();
    if (suppressMs) state.suppressUntil = now() + suppressMs;
    primePage();
  }

  function firstChatAssigned(oldPath, newPath) {
    return state.pending && state.pendingStartedInBlankChat && isNewChatRoute(oldPath, id)
      && !isNewChatRoute(newPath, id) && now() - state.pendingStartedAt < GENERIC_FIRST_CHAT_WINDOW_MS;
  }

  function maybeSpeakAfterSettled() {
    if (!state.pending) return;
    const owner = state.voiceOwner;
    if (owner) {
      if (hooks.hf !== owner) {
        primePage();
        return;
      }
      const routeOK = typeof hooks.hfRouteOK === 'function' ? callHook(hooks, 'hfRouteOK', owner) !== false : true;
      if (!routeOK || !owner.accepted) {
        if (hooks.hf !== owner) primePage();
        else schedule(350);
        return;
      }
    }
    if (routeRules && path() !== state.pendingRoute) {
      if (firstChatAssigned(state.pendingRoute, path())) {
        state.pendingRoute = path();
      } else {
        if (id === 'claude') console.log('[AI Sayvo] Claude cancelled pending readback: route changed', state.pendingRoute, path());
        client.stopOwnedReadAloudOnConversationSwitch();
        primePage();
        return;
      }
    }
    if (manualReadActive()) {
      schedule(500);
      return;
    }
    if (client.isBridgeTabBackgrounded()) {
      console.log(`${LOG} readback deferred until this tab is visible.`);
      return;
    }
    if (now() - state.pendingStartedAt > GENERIC_WAIT_LIMIT_MS) {
      console.log(`${LOG} timed out waiting for response.`);
      primePage();
      return;
    }
    if (page.isSiteBusy()) {
      if (id === 'claude' && !state.candidateText && now() - state.pendingStartedAt < 1200) {
        console.log('[AI Sayvo] Claude waiting: visible generation control.');
      }
      schedule(450);
      return;
    }
    const text = owner ? newestOutsideBaseline(voiceCandidates()) : findLatestAssistantText();
    if (!text || isJunkText(text)) {
      if (id === 'claude') {
        const count = page.getTextCandidates().length;
        if (count !== state.lastClaudeCandidateCount) {
          state.lastClaudeCandidateCount = count;
          console.log('[AI Sayvo] Claude waiting: reply candidates', count, 'baseline', state.baseline.size);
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
    const print = fingerprint(text);
    if (print && (owner || print !== state.lastSpoken)) {
      if (routeRules) console.log(`${LOG} response settled; dispatching read-aloud.`);
      client.speakText(text, { handsFreeAuto: Boolean(owner) });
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

  function hasSvg(button) {
    if (queryOne(button, 'svg')) return true;
    try {
      return String(button.innerHTML || '').toLowerCase().includes('svg');
    } catch {
      return false;
    }
  }

  // DeepSeek's send control is an unlabelled icon button beside the composer.
  function isDeepSeekSendByPlace(button) {
    if (button.disabled === true || attr(button, 'aria-disabled') === 'true' || !hasSvg(button)) return false;
    const prompt = page.getPromptBox();
    if (!prompt) return false;
    const p = box(prompt);
    const b = box(button);
    return b.left >= p.left - 80 && b.right <= p.right + 120 && b.top >= p.top - 120 && b.bottom <= p.bottom + 120;
  }

  function isSendButtonClick(event) {
    const button = closest(event.target, "button,[role='button']");
    if (!button || !isVisible(button)) return false;
    if (id === 'deepseek' && isDeepSeekSendByPlace(button)) return true;
    const aria = attr(button, 'aria-label').toLowerCase();
    return getLabel(button).includes('send') || attr(button, 'data-testid').toLowerCase().includes('send')
      || aria.includes('send') || aria.includes('submit');
  }

  function interruptGenericReadbackForNewPrompt(source) {
    client.stopVoice(`${id} ${source}`);
    callHook(hooks, 'markManualReadStopped');
  }

  const onKeyDown = guarded(`${label} send key`, (event) => {
    if (event.key !== 'Enter' || event.shiftKey || !isPromptBox(event.target)) return;
    interruptGenericReadbackForNewPrompt('enter send');
    armForSend('enter');
  });

  const onClick = guarded(`${label} send click`, (event) => {
    if (!isSendButtonClick(event)) return;
    const session = hooks.hf;
    if (event.isTrusted && session && !session.single) callHook(hooks, 'hfEnd', 'manual send');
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
    if (state.pending || (id !== 'grok' && id !== 'claude')) return;
    const turn = userTurnFingerprint();
    const last = id === 'grok' ? state.lastGrokUserTurn : state.lastClaudeUserTurn;
    if (!turn || turn === last) return;
    // The fingerprint advances even during a manual read, so re-rendering cannot pose as a
    // new prompt afterwards.
    if (id === 'grok') state.lastGrokUserTurn = turn;
    else state.lastClaudeUserTurn = turn;
    if (manual) return;
    // Claude: only after recent typing (not a conversation opened from the sidebar).
    if (id === 'claude' && now() - state.lastComposerActivityAt > CLAUDE_RECENT_TYPING_MS) return;
    interruptGenericReadbackForNewPrompt('new user turn');
    armForSend(id === 'grok' ? 'grok user turn' : 'claude user turn');
  }

  // While idle: an address comparison and, on Claude and Grok, one user-turn scan.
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
          if (routeRules) console.log(`${LOG} first-chat URL assigned; retaining readback.`);
        } else {
          conversationChanged(ROUTE_SUPPRESS_MS[id] || 650);
          return;
        }
      }
    }
    if (!manual) maybeSpeakAfterSettled();
  });

  const onVisibility = guarded(`${label} visibility`, () => {
    if (client.isBridgeTabBackgrounded() || !state.pending) return;
    state.pendingStartedAt = now();
    console.log(`${LOG} tab visible; resuming deferred readback.`);
    schedule(75);
  });

  // The sites change history without a DOM mutation.
  function pollAddress() {
    if (win.location.href !== state.lastUrl && !client.isBridgeTabBackgrounded()) handleGenericPageUpdate();
    timers.setTimeout(pollAddress, GENERIC_URL_POLL_MS);
  }

  let observer = null;

  function start() {
    state.suppressUntil = now() + GENERIC_START_SUPPRESS_MS;
    state.lastUrl = win.location.href;
    const turn = userTurnFingerprint();
    if (id === 'grok') state.lastGrokUserTurn = turn;
    if (id === 'claude') state.lastClaudeUserTurn = turn;
    hooks.genericVoiceArm = () => armForSend('voice mode');
    hooks.genericVoiceBusy = () => page.isSiteBusy();
    doc.addEventListener('keydown', onKeyDown, true);
    doc.addEventListener('click', onClick, true);
    if (id === 'claude') doc.addEventListener('input', onInput, true);
    if (id === 'claude' || id === 'grok') doc.addEventListener('submit', onSubmit, true);
    doc.addEventListener('visibilitychange', onVisibility, { passive: true });
    if (typeof win.MutationObserver === 'function' && doc.body) {
      observer = new win.MutationObserver(handleGenericPageUpdate);
      observer.observe(doc.body, { childList: true, subtree: true, characterData: true });
    }
    timers.setTimeout(pollAddress, GENERIC_URL_POLL_MS);
    timers.setTimeout(guarded(`${label} prime`, () => {
      if (!state.pending) primePage();
    }), GENERIC_PRIME_AFTER_MS);
    console.log(`${LOG} connector loaded. Mini-universal . Port 5055.`);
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
