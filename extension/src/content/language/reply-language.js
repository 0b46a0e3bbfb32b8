// The speech-language choices as the page shows them, and the reply-language request: one
// ordinary, visible chat message asking the assistant to answer in the chosen language,
// put into an empty composer and sent only after the user clicked for it. A draft is
// never appended to or sent on the user's behalf, and nothing is ever sent twice.
import { warn } from '../../shared/log.js';
import { getErrorMessage } from '../errors.js';

// Code, shown name, and the English name used in the request and the notice.
export const LANGUAGE_OPTIONS = Object.freeze([
  ['auto', 'Automatic detection', ''],
  ['en', 'English', 'English'],
  ['it', 'Italiano — Italian', 'Italian'],
  ['es', 'Español — Spanish', 'Spanish'],
  ['fr', 'Français — French', 'French'],
  ['de', 'Deutsch — German', 'German'],
  ['pt', 'Português — Portuguese', 'Portuguese'],
  ['hi', 'हिन्दी — Hindi', 'Hindi'],
  ['ja', '日本語 — Japanese', 'Japanese'],
  ['zh', '中文 — Chinese', 'Chinese'],
  ['nl', 'Nederlands — Dutch', 'Dutch'],
  ['pl', 'Polski — Polish', 'Polish'],
  ['ko', '한국어 — Korean', 'Korean'],
  ['ar', 'العربية — Arabic', 'Arabic'],
  ['ru', 'Русский — Russian', 'Russian'],
  ['tr', 'Türkçe — Turkish', 'Turkish'],
].map(([code, shown, reply]) => Object.freeze({ code, shown, reply })));

// Waited after inserting the request so the site's editor has processed the input.
export const EDITOR_SETTLE_MS = 120;

export const STATUS = Object.freeze({
  saving: 'Saving dictation language...',
  synced: 'Dictation language synchronized with the desktop app.',
  local: 'Desktop app unavailable: dictation language selected locally but not synchronized.',
  fromDesktop: 'Language updated from the Tovik desktop app.',
  noComposer: "Could not find this chatbot's message box.",
  draft: 'Please send or clear your current draft first. Nothing was changed.',
  preparing: 'Preparing a visible language request...',
  notInserted: 'Could not insert the language request.',
  notAccepted: 'The chatbot did not accept the request. Check the message box; nothing was sent.',
  sent: 'Language request sent.',
  notSubmitted: 'Could not submit automatically. The instruction remains in the message box; send it manually.',
  failed: 'Could not submit the request. Check the message box before sending.',
  changed: 'Dictation language changed. Dismiss this notice and select again.',
});

export function replyNameOf(code) {
  const option = LANGUAGE_OPTIONS.find((o) => o.code === code);
  return option ? option.reply : '';
}

export function makeReplyInstruction(code) {
  if (code === 'auto') {
    return 'For the rest of this conversation, please respond in the same language as each message I send, '
      + 'unless I explicitly request another language. Preserve quoted text, code, and proper names.';
  }
  const name = replyNameOf(code);
  if (!name) return '';
  return `For the rest of this conversation, please reply in ${name}, unless I explicitly request a different language. `
    + 'Keep quoted text, code, and proper names unchanged.';
}

export function replyButtonText(code) {
  if (code === 'auto') return 'Request replies in my language';
  return `Request ${replyNameOf(code) || 'selected-language'} replies in this chat`;
}

// How the notice names a language.
export function noticeLanguageName(code) {
  if (code === 'auto') return 'your spoken language';
  return replyNameOf(code) || String(code);
}

// prompt: prompt discovery and insertion; submission: the confirmed voice send.
export function createLanguageRequest({
  window: win, prompt, submission, sleep = (ms) => new Promise((r) => { win.setTimeout(r, ms); }),
}) {
  function say(status, text) {
    if (status) status.textContent = text;
  }

  // True only when the request was sent and the site showed it was taken.
  async function applyLanguageToChat(code, status) {
    const instruction = makeReplyInstruction(code);
    if (!instruction) return false;
    const composer = prompt.findPromptInput();
    if (!composer) {
      say(status, STATUS.noComposer);
      return false;
    }
    if (prompt.getPromptInputText(composer).trim()) {
      say(status, STATUS.draft);
      return false;
    }
    say(status, STATUS.preparing);
    try {
      if (!prompt.insertTextIntoPrompt(instruction)) {
        say(status, STATUS.notInserted);
        return false;
      }
      await sleep(EDITOR_SETTLE_MS);
      // Exactly the request, or nothing goes out: a draft typed meanwhile is never sent.
      const again = prompt.findPromptInput();
      if (!again || prompt.getPromptInputText(again).trim() !== instruction) {
        say(status, STATUS.notAccepted);
        return false;
      }
      if (await submission.submitPromptByVoiceAgent(null)) {
        say(status, STATUS.sent);
        return true;
      }
      say(status, STATUS.notSubmitted);
      return false;
    } catch (err) {
      say(status, STATUS.failed);
      warn('Conversation language request failed:', getErrorMessage(err));
      return false;
    }
  }

  return { applyLanguageToChat, makeReplyInstruction };
}
