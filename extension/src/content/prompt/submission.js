// Sending a prompt on the user's behalf (Voice Mode, the language request): recognise the
// site's send button without mistaking attach, model, microphone or our own buttons for it,
// send exactly once, and count it as sent only when the site shows it was taken (the user
// turn appears or the composer empties). Never a second mechanism after one was dispatched,
// never a draft that changed while preparing, never a form's submit() (it skips the site's
// handlers and navigates the tab away).
import { getLabel, isVisible, querySelectorAllDeep, uniqueElements } from '../dom.js';
import { EVENTS } from '../core/events.js';
import { warn, log } from '../../shared/log.js';
import { cleanText } from '../text.js';
import { attr, box, closest, isDisabledButton, isInside } from '../sites/page-reading.js';

const NOT_SEND = ['add', 'attach', 'attachment', 'upload', 'file', 'photo', 'image', 'paperclip', 'plus', 'create', 'tool',
  'tools', 'web search', 'deep research', 'more', 'menu', 'intelligence', 'instant', 'medium', 'high', 'model', 'gpt',
  'voice', 'microphone', 'mic', 'audio', 'dictate'];
const SEND_LABELS = new Set(['send', 'send prompt', 'send message', 'submit']);
const BUTTONS = "button, [role='button']";
const OUR_CONTROL = '#tovik-local-voice-control';
const GENERIC_USER_TURNS = '[data-message-author-role="user"],[data-role="user"],[data-testid*="user-message"],[data-testid*="human-message"]';
const CHECKS = 25;
const GENERIC_CHECKS = 50;
const CHECK_MS = 100;
export const NO_COMPOSER_SEND_ALERT = 'Tovik Voice Agent: could not find the AI prompt box on this page.';
export const NOTHING_TO_SEND_ALERT = 'Tovik Voice Agent: nothing to send.';

const squash = (text) => cleanText(text).replace(/\s+/g, ' ').trim();

export function isDarkOrFilledButton(button) {
  try {
    const view = button.ownerDocument.defaultView;
    const m = /rgba?\(([^)]+)\)/.exec(view.getComputedStyle(button).backgroundColor || '');
    if (!m) return false;
    const [r, g, b, a = 1] = m[1].split(',').map((v) => Number(v.trim()));
    if (![r, g, b, a].every(Number.isFinite) || a < 0.35) return false;
    return (r + g + b) / 3 < 140;
  } catch {
    return false;
  }
}

export function looksLikeSendButton(button, prompt = null, allowIconFallback = true) {
  if (!isVisible(button) || isDisabledButton(button) || isInside(button, OUR_CONTROL)) return false;
  const label = getLabel(button);
  const testId = attr(button, 'data-testid').toLowerCase();
  const aria = attr(button, 'aria-label').toLowerCase();
  const title = attr(button, 'title').toLowerCase();
  const text = String(button.textContent || '').replace(/\s+/g, ' ').trim().toLowerCase();
  const combined = [label, testId, aria, title, text].join(' ');
  if (NOT_SEND.some((word) => combined.includes(word))) return false;
  if (SEND_LABELS.has(label) || testId === 'send-button' || testId === 'send_button' || testId.includes('send')
      || aria.includes('send') || aria.includes('submit') || title.includes('send')
      || attr(button, 'type').toLowerCase() === 'submit') return true;
  if (!allowIconFallback || !prompt) return false;
  const p = box(prompt);
  const b = box(button);
  const near = b.left >= p.left - 60 && b.right <= p.right + 180 && b.top >= p.top - 180 && b.bottom <= p.bottom + 180;
  return near && b.left >= p.left + 0.65 * p.width && Boolean(button.querySelector && button.querySelector('svg'))
    && !/[\p{L}\p{N}]{2,}/u.test(text) && isDarkOrFilledButton(button);
}

export function findSendButtonForPrompt(prompt, doc = prompt.ownerDocument) {
  const scopes = [closest(prompt, 'form'), doc.querySelector('main'), doc].filter(Boolean);
  for (const scope of uniqueElements(scopes)) {
    const buttons = querySelectorAllDeep(BUTTONS, scope);
    const strong = buttons.find((b) => looksLikeSendButton(b, prompt, false));
    if (strong) return strong;
    const icons = buttons.filter((b) => looksLikeSendButton(b, prompt, true)).map((b) => ({ b, r: box(b) }));
    icons.sort((x, y) => y.r.right - x.r.right || y.r.left - x.r.left);
    if (icons.length) return icons[0].b;
  }
  return null;
}

// One click, as a user's: the native click, or one synthetic click only if that throws.
export function clickSendButtonLikeUser(button) {
  try {
    button.focus();
  } catch {
    // focus is best effort
  }
  try {
    button.click();
    return true;
  } catch {
    try {
      const view = button.ownerDocument.defaultView;
      button.dispatchEvent(new view.MouseEvent('click', { bubbles: true, cancelable: true }));
      return true;
    } catch {
      return false;
    }
  }
}

// site: the profile (its userTurnSelectors, isHumanTurn, and how Voice Mode sends there:
// voiceSend); prompt: prompt discovery; page: the site's reader, which the profile's rules read.
export function createSubmission({
  window: win, site, prompt, page, bus, sleep = (ms) => new Promise((r) => { win.setTimeout(r, ms); }),
  alert = (m) => win.alert(m),
}) {
  const doc = win.document;
  const visible = () => !doc.hidden && doc.visibilityState !== 'hidden';
  const rules = site.voiceSend || {};

  async function waitForSendButton(composer, timeoutMs = 2500) {
    let last = null;
    for (let waited = 0; waited <= timeoutMs; waited += CHECK_MS) {
      last = findSendButtonForPrompt(composer, doc);
      if (last && !isDisabledButton(last)) return last;
      await sleep(CHECK_MS);
    }
    return last && !isDisabledButton(last) ? last : null;
  }

  function genericUserNodes() {
    const selector = [GENERIC_USER_TURNS, ...(site.userTurnSelectors || [])].join(',');
    const isHuman = site.isHumanTurn && page ? (el) => site.isHumanTurn(page, el) : () => true;
    return uniqueElements(querySelectorAllDeep(selector, doc)).filter((el) => isVisible(el)
      && !isInside(el, `nav, header, aside, form, ${OUR_CONTROL}`) && isHuman(el));
  }

  function genericUserMatch(session) {
    const known = session.genericUsers || new Set();
    const want = squash(session.sent);
    return Boolean(want) && genericUserNodes().some((el) => !known.has(el) && squash(el.textContent) === want);
  }

  // The draft the caller prepared, still as it was: same address, same composer, same text.
  function snapshot(composer, guard) {
    const href = win.location.href;
    const draft = prompt.getPromptInputText(composer);
    return {
      draft,
      unchanged: () => (!guard || guard()) && visible() && win.location.href === href && composer.isConnected
        && prompt.findPromptInput() === composer && prompt.getPromptInputText(composer) === draft,
      // true: taken; false: the user changed the draft; null: not yet known.
      outcome: (isNewTurn) => {
        if (isNewTurn()) return true;
        if (win.location.href !== href || !composer.isConnected) return null;
        const now = prompt.getPromptInputText(composer);
        if (!now) return true;
        return now === draft ? null : false;
      },
    };
  }

  function pressEnter(composer) {
    composer.dispatchEvent(new win.KeyboardEvent('keydown', {
      key: 'Enter', code: 'Enter', keyCode: 13, which: 13, bubbles: true, cancelable: true, composed: true,
    }));
  }

  async function confirm(state, isNewTurn, checks, still = () => true) {
    for (let i = 0; i < checks && still(); i += 1) {
      await sleep(CHECK_MS);
      const result = state.outcome(isNewTurn);
      if (result !== null) return result;
    }
    return false;
  }

  // Enter in the editor once its send button is ready; a new entry in the site's user turns
  // (rules.userTurns: id -> element) holding the draft confirms it.
  async function submitByEnter(composer, guard) {
    const state = snapshot(composer, guard);
    if (!state.unchanged()) return false;
    composer.focus();
    const button = await waitForSendButton(composer);
    if (!button || !state.unchanged() || !button.isConnected || isDisabledButton(button)) return false;
    const active = doc.activeElement;
    if (!active || (active !== composer && !composer.contains(active))) return false;
    const before = new Set(rules.userTurns(page).keys());
    try {
      pressEnter(composer);
    } catch {
      return false;
    }
    const isNewTurn = () => [...rules.userTurns(page)].some(([id, el]) => !before.has(id)
      && squash(el.textContent) === squash(state.draft));
    const accepted = await confirm(state, isNewTurn, CHECKS);
    if (!accepted) warn(`${site.label} editor Enter was not confirmed; no automatic retry.`);
    return accepted;
  }

  async function submitOther(composer, guard) {
    composer.focus();
    const state = snapshot(composer, guard);
    const button = await waitForSendButton(composer);
    if (!state.unchanged()) {
      warn('Voice Send cancelled: composer changed during preparation.');
      return false;
    }
    const users = new Set(genericUserNodes());
    const isNewTurn = () => genericUserNodes().some((el) => !users.has(el) && squash(el.textContent) === squash(state.draft));
    if (button) {
      if (!clickSendButtonLikeUser(button)) return false;
      log('Voice Send button click dispatched (not yet verified by site).');
    } else if (!closest(composer, 'form') && rules.firstLookOnly) {
      // A site whose send is an unlabelled icon (DeepSeek) sends on Enter, as Voice Mode does there.
      try {
        pressEnter(composer);
      } catch {
        return false;
      }
    } else {
      const form = closest(composer, 'form');
      // requestSubmit runs the site's own submit handlers; submit() would skip them.
      if (!form || typeof form.requestSubmit !== 'function') return false;
      try {
        form.requestSubmit();
      } catch {
        return false;
      }
    }
    return confirm(state, isNewTurn, CHECKS);
  }

  // True when the prompt was sent and the site showed it was taken.
  async function submitPromptByVoiceAgent(guard) {
    const composer = prompt.findPromptInput();
    if (!composer) {
      alert(NO_COMPOSER_SEND_ALERT);
      return false;
    }
    if (!prompt.getPromptInputText(composer)) {
      alert(NOTHING_TO_SEND_ALERT);
      return false;
    }
    try {
      return rules.enterWhenReady ? await submitByEnter(composer, guard) : await submitOther(composer, guard);
    } catch (err) {
      warn('Voice Send failed:', err);
      return false;
    }
  }

  function sendControlNear(composer) {
    if (rules.findSend) return rules.findSend(composer, doc);
    const p = box(composer);
    return querySelectorAllDeep(BUTTONS, doc).find((b) => {
      if (!looksLikeSendButton(b, composer, false)) return false;
      const r = box(b);
      return r.left >= p.left - 100 && r.right <= p.right + 180 && r.top >= p.top - 180 && r.bottom <= p.bottom + 180;
    }) || null;
  }

  // Voice Mode's send where the generic connector watches: one dispatch, never a retry.
  async function genericVoiceSubmit(session, guard, isCurrent = () => true) {
    const composer = prompt.findPromptInput();
    if (!composer || (guard && !guard())) return false;
    composer.focus();
    const state = snapshot(composer, guard);
    let control = null;
    for (let i = 0; i < CHECKS && state.unchanged(); i += 1) {
      control = sendControlNear(composer);
      if (control || rules.firstLookOnly) break;
      await sleep(CHECK_MS);
    }
    if (!state.unchanged() || (!control && rules.requireButton)) return false;
    session.sent = session.sent || state.draft;
    session.genericUsers = new Set(genericUserNodes());
    session.dispatched = true;
    // The connector arms a wait owned by this session before the send goes out.
    bus.emit(EVENTS.sendDetected, { source: 'voice mode', session });
    try {
      if (control) control.click();
      else pressEnter(composer);
    } catch {
      return false;
    }
    const accepted = await confirm(state, () => genericUserMatch(session), GENERIC_CHECKS, isCurrent);
    if (accepted) session.accepted = true;
    return accepted;
  }

  // Voice Mode's send, as the site's profile says (voiceSend).
  function voiceSubmit(session, guard, isCurrent = () => true) {
    return rules.enterWhenReady ? submitPromptByVoiceAgent(guard) : genericVoiceSubmit(session, guard, isCurrent);
  }

  return {
    looksLikeSendButton,
    findSendButtonForPrompt: (composer) => findSendButtonForPrompt(composer, doc),
    clickSendButtonLikeUser,
    waitForSendButton,
    submitPromptByVoiceAgent,
    genericVoiceSubmit,
    voiceSubmit,
    genericUserNodes,
    genericUserMatch,
  };
}
