// Speaks each finished ChatGPT reply once: armed by the user's send, it waits until ChatGPT
// has finished the answer to exactly that prompt and hands it to speakText. Old replies,
// reasoning status lines, other conversations and background tabs are never spoken, and the
// wait survives ChatGPT's re-rendering and the new-chat route changes (landing route, then a
// temporary local id, then the server's id).
import { getDeepActiveElement, getLabel, uniqueElements } from '../dom.js';
import { EVENTS } from '../core/events.js';
import { log } from '../../shared/log.js';
import { cleanCandidateText, cleanText, isJunkText, normalize } from '../text.js';
import { cleanChatGPTAssistantText, looksLikeChatGPTPreAnswerStatus } from '../sites/chatgpt.js';
import { closest, contains, queryOne, renderedText } from '../sites/page-reading.js';
import { createSingleTimer, guarded, windowTimers } from './scheduling.js';

export const CHATGPT_START_SUPPRESS_MS = 2000;
export const CHATGPT_ROUTE_SUPPRESS_MS = 1500;
export const CHATGPT_PRIME_AFTER_MS = 1500;
export const CHATGPT_BLANK_CHAT_WINDOW_MS = 60000;
export const CHATGPT_ROUTE_TOLERANCE_MS = 5000;
export const CHATGPT_WAIT_LIMIT_MS = 600000;
// Settle times: a final answer below a "Thought for" divider, a text that still reads like
// reasoning chatter, and an ordinary reply.
export const CHATGPT_SETTLE_THOUGHT_MS = 700;
export const CHATGPT_SETTLE_STATUS_MS = 1200;
export const CHATGPT_SETTLE_MS = 500;

export function chatGPTConversationKeyOf(pathname) {
  const path = String(pathname || '').replace(/\/+$/, '') || '/';
  const m = /\/c\/([^/]+)/.exec(path);
  return m ? `conversation:${m[1]}` : `unassigned:${path}`;
}

export function isTemporaryChatKey(key) {
  try {
    return decodeURIComponent(String(key)).toLowerCase().startsWith('conversation:local-chatgpt:');
  } catch {
    return false;
  }
}

const isBlankOrTemporary = (key) => key.startsWith('unassigned:') || isTemporaryChatKey(key);

// page: the ChatGPT page reader; readAloud: speakText and the manual-read state.
export function createChatGPTConnector({
  window: win, page, client, readAloud, bus, timers = windowTimers(win),
}) {
  const doc = win.document;
  const check = createSingleTimer(timers);
  const now = () => timers.now();

  const state = {
    pending: false,
    pendingStartedAt: 0,
    pendingConversationKey: '',
    pendingStartedInBlankChat: false,
    pendingPromptNorm: '',
    fallbackUserNumber: 0,
    lastConversationKey: '',
    lastUserCount: 0,
    routeMismatchAt: 0,
    modernBaseline: new Set(),
    modernTarget: '',
    modernFinalId: '',
    modernLastSpokenId: '',
    candidateText: '',
    candidateSince: 0,
    latestChatGPTHasThoughtDivider: false,
    lastWaitReason: '',
    suppressUntil: 0,
  };

  const conversationKey = () => chatGPTConversationKeyOf(win.location.pathname);
  const modernIds = () => [...page.chatGPTModernUsers().keys()];
  const manualReadActive = () => readAloud.isManualReadbackActive();
  const schedule = (ms) => check.schedule(guarded('ChatGPT check', maybeSpeakAfterSettled), ms);

  function userText(el) {
    return normalize(cleanCandidateText(renderedText(el)));
  }

  function promptMatchesUser(userNorm) {
    const p = state.pendingPromptNorm;
    // An empty user turn (still rendering) must not match every prompt.
    if (p.length < 2 || !userNorm) return false;
    return p === userNorm || p.includes(userNorm) || userNorm.includes(p);
  }

  function waitReason(reason) {
    if (reason === state.lastWaitReason) return;
    state.lastWaitReason = reason;
    log('ChatGPT waiting:', reason);
  }

  function modernReply() {
    const users = page.chatGPTModernUsers();
    if (!state.modernTarget) {
      const fresh = [...users.keys()].filter((id) => !state.modernBaseline.has(id));
      const matching = fresh.filter((id) => promptMatchesUser(userText(users.get(id))));
      if (matching.length === 1) state.modernTarget = matching[0];
      else if (fresh.length === 1 && !state.pendingPromptNorm) state.modernTarget = fresh[0];
    }
    if (!state.modernTarget && users.size === 0 && !queryOne(doc, '[data-chatgpt-assistant-response]')
        && state.modernBaseline.size === 0) return null;
    const ids = [...users.keys()];
    if (!state.modernTarget || !users.has(state.modernTarget) || ids[ids.length - 1] !== state.modernTarget) return '';
    const final = page.chatGPTModernFinalText(state.modernTarget);
    if (!final || final.id === state.modernLastSpokenId) return '';
    state.modernFinalId = final.id;
    return final.text;
  }

  function findTargetUserIndex(turns) {
    let users = 0;
    let ordinal = -1;
    let byPrompt = -1;
    turns.forEach((el, i) => {
      if (page.getChatGPTMessageRole(el) !== 'user') return;
      users += 1;
      if (users === state.fallbackUserNumber) ordinal = i;
      if (promptMatchesUser(userText(el))) byPrompt = i;
    });
    if (byPrompt >= 0) return byPrompt;
    // No guessing: the ordinal is used only when no prompt text was captured.
    return !state.pendingPromptNorm ? ordinal : -1;
  }

  function getAssistantTextAfterTargetUser() {
    state.modernFinalId = '';
    const modern = modernReply();
    // A new chat never falls back to the legacy reading.
    if (state.pendingStartedInBlankChat && modern === null) return '';
    if (modern !== null) {
      state.latestChatGPTHasThoughtDivider = false;
      return modern;
    }
    const turns = page.getChatGPTMessageElements();
    const target = findTargetUserIndex(turns);
    if (target < 0) return '';
    const assistants = [];
    for (let i = target + 1; i < turns.length; i += 1) {
      const role = page.getChatGPTMessageRole(turns[i]);
      if (role === 'user') break;
      if (role === 'assistant') assistants.push(turns[i]);
    }
    if (!assistants.length) return '';
    let dividerText = '';
    let anyDivider = false;
    let longest = '';
    let longestHadDivider = false;
    for (const container of uniqueElements(assistants.flatMap((el) => page.getAssistantContainerCandidates(el)))) {
      const raw = page.normalizeChatGPTThoughtDividerText(page.getChatGPTAssistantDomText(container));
      const hasDivider = raw.split('\n').some((line) => /^\s*thought for/i.test(line));
      if (hasDivider) anyDivider = true;
      const cleaned = cleanChatGPTAssistantText(raw);
      if (!cleaned || cleaned.length >= 30000) continue;
      if (hasDivider && cleaned.length > dividerText.length) dividerText = cleaned;
      if (cleaned.length > longest.length) {
        longest = cleaned;
        longestHadDivider = hasDivider;
      }
    }
    if (dividerText) {
      state.latestChatGPTHasThoughtDivider = true;
      return dividerText;
    }
    if (anyDivider) {
      // The final answer below the divider is not there yet; the opener must not be spoken.
      state.latestChatGPTHasThoughtDivider = false;
      return '';
    }
    state.latestChatGPTHasThoughtDivider = longestHadDivider;
    return longest;
  }

  function clearWait() {
    state.pending = false;
    state.pendingStartedAt = 0;
    state.pendingPromptNorm = '';
    state.fallbackUserNumber = 0;
    state.candidateText = '';
    state.candidateSince = 0;
  }

  function primePage() {
    clearWait();
    state.modernBaseline = new Set(modernIds());
    state.modernTarget = '';
    state.modernFinalId = '';
    state.pendingConversationKey = '';
    state.lastWaitReason = '';
    state.pendingStartedInBlankChat = false;
    state.latestChatGPTHasThoughtDivider = false;
    state.routeMismatchAt = 0;
    check.cancel();
    state.lastUserCount = page.getChatGPTUserCount();
    log('ChatGPT primed. User count:', state.lastUserCount);
  }

  function beginWait(key) {
    state.pending = true;
    state.pendingConversationKey = key;
    state.pendingStartedInBlankChat = isBlankOrTemporary(key);
    state.pendingStartedAt = now();
    state.candidateText = '';
    state.candidateSince = 0;
    state.latestChatGPTHasThoughtDivider = false;
    state.lastWaitReason = '';
    check.cancel();
  }

  function promptBoxText() {
    const box = page.getChatGPTPromptBox();
    if (!box) return '';
    const value = typeof box.value === 'string' && (box.tagName === 'TEXTAREA' || box.tagName === 'INPUT') ? box.value : '';
    return cleanText(value || renderedText(box));
  }

  // Called from the capture-phase send listeners, before ChatGPT clears the composer.
  function armForSend(source) {
    const prompt = promptBoxText();
    const key = conversationKey();
    state.lastConversationKey = key;
    state.routeMismatchAt = 0;
    state.modernBaseline = new Set(modernIds());
    state.modernTarget = '';
    state.modernFinalId = '';
    beginWait(key);
    state.fallbackUserNumber = page.getChatGPTUserCount() + 1;
    state.pendingPromptNorm = normalize(prompt);
    log('ChatGPT armed:', source, 'prompt:', prompt.slice(0, 80));
    schedule(250);
  }

  function armForExistingUser(userCount) {
    if (now() < state.suppressUntil) return;
    const users = page.getChatGPTUserTurns();
    const last = users[users.length - 1];
    const text = last ? cleanCandidateText(renderedText(last)) : '';
    const ids = modernIds();
    state.modernTarget = ids.length ? ids[ids.length - 1] : '';
    state.modernBaseline = new Set(ids.slice(0, -1));
    state.modernFinalId = '';
    beginWait(conversationKey());
    state.fallbackUserNumber = userCount;
    state.pendingPromptNorm = normalize(text);
    log('ChatGPT armed from new user bubble:', text.slice(0, 80));
    schedule(250);
  }

  function cancelForConversationChange(from, to) {
    state.suppressUntil = now() + CHATGPT_ROUTE_SUPPRESS_MS;
    client.stopOwnedReadAloudOnConversationSwitch();
    primePage();
    bus.emit(EVENTS.conversationChanged, { from, to });
    return false;
  }

  function tolerateMismatch() {
    if (!state.routeMismatchAt) state.routeMismatchAt = now();
    if (now() - state.routeMismatchAt < CHATGPT_ROUTE_TOLERANCE_MS) {
      schedule(250);
      return false;
    }
    return null;
  }

  function promotedTarget() {
    const users = page.chatGPTModernUsers();
    const found = [...users.keys()].filter((id) => !state.modernBaseline.has(id)
      && (!state.modernTarget || id === state.modernTarget)
      && userText(users.get(id)) === state.pendingPromptNorm);
    return found.length === 1 ? found[0] : '';
  }

  // True lets the caller go on; false ends its current step.
  function syncChatGPTRoute() {
    const key = conversationKey();
    const previous = state.lastConversationKey;
    state.lastConversationKey = key;
    if (!state.pending) {
      if (key !== previous) return cancelForConversationChange(previous, key);
      return true;
    }
    if (key === state.pendingConversationKey) {
      state.routeMismatchAt = 0;
      return true;
    }
    const pendingKey = state.pendingConversationKey;
    if (state.pendingStartedInBlankChat && now() - state.pendingStartedAt < CHATGPT_BLANK_CHAT_WINDOW_MS) {
      const toConversation = key.startsWith('conversation:');
      if (pendingKey.startsWith('unassigned:') && toConversation) {
        state.pendingConversationKey = key;
        state.routeMismatchAt = 0;
        log('ChatGPT first-chat route assigned:', key);
        return true;
      }
      if (isTemporaryChatKey(pendingKey) && toConversation && !isTemporaryChatKey(key)) {
        const target = promotedTarget();
        if (target) {
          state.modernTarget = target;
          state.pendingConversationKey = key;
          state.routeMismatchAt = 0;
          state.candidateText = '';
          log('ChatGPT local route promoted:', pendingKey, '->', key);
          return true;
        }
        const tolerated = tolerateMismatch();
        if (tolerated !== null) return tolerated;
      } else if (key.startsWith('unassigned:')) {
        // An assigned chat briefly shows the landing route while the page catches up.
        const tolerated = tolerateMismatch();
        if (tolerated !== null) return tolerated;
      }
    }
    log('Cancelled pending ChatGPT readback: conversation changed.', pendingKey, key);
    return cancelForConversationChange(pendingKey, key);
  }

  function maybeSpeakAfterSettled() {
    if (!state.pending) return;
    if (!syncChatGPTRoute()) return;
    if (manualReadActive()) {
      schedule(500);
      return;
    }
    if (client.isBridgeTabBackgrounded()) {
      log('ChatGPT readback deferred until this tab is visible.');
      return;
    }
    if (now() - state.pendingStartedAt > CHATGPT_WAIT_LIMIT_MS) {
      log('ChatGPT timed out waiting for assistant response.');
      primePage();
      return;
    }
    if (page.isChatGPTBusy()) {
      waitReason('generation still active');
      schedule(350);
      return;
    }
    const text = getAssistantTextAfterTargetUser();
    const preAnswer = looksLikeChatGPTPreAnswerStatus(text);
    const finalThought = Boolean(text) && state.latestChatGPTHasThoughtDivider;
    if (!text || (!state.modernFinalId && isJunkText(text))) {
      waitReason('assistant text not located after submitted user turn');
      schedule(250);
      return;
    }
    if (preAnswer && !finalThought && !state.modernFinalId) {
      waitReason('reasoning status / final body not ready');
      schedule(500);
      return;
    }
    if (text !== state.candidateText) {
      waitReason('assistant reply settling');
      state.candidateText = text;
      state.candidateSince = now();
      schedule(250);
      return;
    }
    let settle = CHATGPT_SETTLE_MS;
    if (finalThought) settle = CHATGPT_SETTLE_THOUGHT_MS;
    else if (preAnswer) settle = CHATGPT_SETTLE_STATUS_MS;
    if (now() - state.candidateSince < settle) {
      schedule(250);
      return;
    }
    log('ChatGPT response settled; dispatching read-aloud.');
    if (state.modernFinalId) state.modernLastSpokenId = state.modernFinalId;
    state.lastUserCount = Math.max(state.lastUserCount, page.getChatGPTUserCount());
    readAloud.speakText(text, { handsFreeAuto: true, automatic: true });
    clearWait();
  }

  // ---- send detection ----

  function isPromptBox(el) {
    const box = page.getChatGPTPromptBox();
    if (!box) return false;
    if (el === box || contains(box, el) || closest(el, '#prompt-textarea')) return true;
    const active = getDeepActiveElement(doc);
    return Boolean(active) && (active === box || contains(box, active));
  }

  function isSendButtonClick(event) {
    const button = closest(event.target, "button,[role='button']");
    if (!button) return false;
    const box = page.getChatGPTPromptBox();
    const form = box ? closest(box, 'form') : null;
    if (form && !form.contains(button)) return false;
    return getLabel(button).includes('send');
  }

  function interruptReadbackForNewChatGPTPrompt(source) {
    client.stopVoice(`chatgpt ${source}`);
    readAloud.markManualReadStopped();
    bus.emit(EVENTS.sendDetected, { source, session: null });
  }

  const onKeyDown = guarded('ChatGPT send key', (event) => {
    if (event.key !== 'Enter' || event.shiftKey || !isPromptBox(event.target)) return;
    interruptReadbackForNewChatGPTPrompt('enter send');
    armForSend('enter');
  });

  const onClick = guarded('ChatGPT send click', (event) => {
    if (!isSendButtonClick(event)) return;
    interruptReadbackForNewChatGPTPrompt('send button');
    armForSend('send button');
  });

  // With no wait running this costs a route check and a user-turn count.
  const onPageUpdate = guarded('ChatGPT page update', () => {
    if (client.isBridgeTabBackgrounded()) return;
    if (!syncChatGPTRoute()) return;
    const count = page.getChatGPTUserCount();
    const manual = manualReadActive();
    if (count > state.lastUserCount) {
      state.lastUserCount = count;
      // Modern turn counts change with scrolling and cannot prove a new prompt.
      if (!state.pending && !manual && !queryOne(doc, '[data-chatgpt-search-unit-key]')) armForExistingUser(count);
    }
    if (!manual) maybeSpeakAfterSettled();
  });

  const onVisibility = guarded('ChatGPT visibility', () => {
    if (client.isBridgeTabBackgrounded() || !state.pending) return;
    // Hidden time does not count against the wait limit.
    state.pendingStartedAt = now();
    log('ChatGPT tab visible; resuming deferred readback.');
    schedule(75);
  });

  function start(signal) {
    state.suppressUntil = now() + CHATGPT_START_SUPPRESS_MS;
    state.lastConversationKey = conversationKey();
    state.lastUserCount = page.getChatGPTUserCount();
    doc.addEventListener('keydown', onKeyDown, { capture: true, signal });
    doc.addEventListener('click', onClick, { capture: true, signal });
    doc.addEventListener('visibilitychange', onVisibility, { passive: true, signal });
    if (typeof win.MutationObserver === 'function' && doc.body) {
      const observer = new win.MutationObserver(onPageUpdate);
      observer.observe(doc.body, { childList: true, subtree: true, characterData: true });
      if (signal) signal.addEventListener('abort', () => observer.disconnect(), { once: true });
    }
    if (signal) signal.addEventListener('abort', () => check.cancel(), { once: true });
    timers.setTimeout(guarded('ChatGPT prime', () => {
      // The replies already on the page become the baseline.
      if (!state.pending) primePage();
    }), CHATGPT_PRIME_AFTER_MS);
    log('ChatGPT connector loaded. Port 5055.');
  }

  return {
    state,
    start,
    armForSend,
    primePage,
    syncChatGPTRoute,
    maybeSpeakAfterSettled,
    handlePageUpdate: onPageUpdate,
    getAssistantTextAfterTargetUser,
    isPromptBox,
    isSendButtonClick,
    conversationKey,
  };
}
