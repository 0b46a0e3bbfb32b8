// The speech-language choice in the page: the "Speech Language" selector with the
// reply-language button in the About panel, and the one-time notice after a language
// change made by a person (here or in the tray menu) that offers the reply-language
// request. Choosing a language never changes what the assistant answers in by itself. It
// follows the language state through the bus (languageChanged).
import { IDS } from './floating-control.js';
import { EVENTS } from '../core/events.js';
import { warn } from '../../shared/log.js';
import { isSupportedLanguage, pageStorage } from '../language/language-state.js';
import {
  LANGUAGE_OPTIONS, STATUS, noticeLanguageName, replyButtonText,
} from '../language/reply-language.js';

const TOVIK_LANGUAGE_CHOICE_ID = 'tovik-language-choice';
export const TOVIK_REPLY_PROMPT_SHOWN_KEY = 'tovik_reply_prompt_shown_v323';
export const LANGUAGE_NOTICE_ID = 'tovik-language-confirm-overlay';
const LANGUAGE_CONTAINER_ID = 'tovik-about-language';
const NOTICE_FONT = 'system-ui, -apple-system, BlinkMacSystemFont, "Segoe UI", Roboto, Helvetica, Arial, sans-serif';

function css(el, rules) {
  for (const [k, v] of Object.entries(rules)) el.style.setProperty(k, String(v));
}

// The notice's explanation, naming the site the user is on.
export function noticeExplanation(siteLabel, name) {
  return `${siteLabel || 'The chatbot'} usually replies in the language you write. `
    + `Would you also like to request ${name} replies in this chat?`;
}

// language: the tab's language state; request: applyLanguageToChat; control: the floating
// control (its About panel holds the section, its press handling runs the button); bus:
// the language state's changes; announce: the page's live region (core/announcer.js),
// which reads the notice out once.
export function createLanguageUi({ window: win, site, language, request, control, bus, announce = () => {} }) {
  const doc = win.document;
  const storage = pageStorage(win);
  const el = {};
  // The language whose notice waits for this tab to be visible and focused.
  let pending = null;

  function make(tag, attrs = {}, rules = {}, text = '') {
    const node = doc.createElement(tag);
    for (const [k, v] of Object.entries(attrs)) node.setAttribute(k, v);
    css(node, rules);
    if (text) node.textContent = text;
    return node;
  }

  function updateReplyButton() {
    if (el.button && el.select) {
      el.button.textContent = replyButtonText(el.select.value);
      el.button.title = el.button.textContent;
    }
  }

  async function onUserChange() {
    const code = el.select.value;
    updateReplyButton();
    el.select.disabled = true;
    el.status.textContent = STATUS.saving;
    let saved;
    try {
      saved = await language.saveTovikLanguage(code);
    } catch {
      saved = false;
    }
    el.status.textContent = saved ? STATUS.synced : STATUS.local;
    el.select.disabled = false;
    // The user's own choice: offer the reply-language request for it.
    queueTovikLanguagePrompt(code);
  }

  async function onReplyButton() {
    if (el.button.disabled) return;
    el.button.disabled = true;
    try {
      await request.applyLanguageToChat(el.select.value, el.status);
    } finally {
      el.button.disabled = false;
    }
  }

  function buildSection() {
    const container = doc.getElementById(LANGUAGE_CONTAINER_ID);
    if (!container || doc.getElementById(TOVIK_LANGUAGE_CHOICE_ID)) return false;
    const label = make('label', { for: TOVIK_LANGUAGE_CHOICE_ID }, { display: 'block', 'margin-bottom': '6px', 'font-weight': '700' }, 'Speech Language');
    const select = make('select', { id: TOVIK_LANGUAGE_CHOICE_ID, 'aria-label': 'Speech Language' }, {
      width: '100%', background: '#1f2937', color: '#fff', padding: '8px', border: '1px solid #6b7280', 'border-radius': '7px',
      font: 'inherit', 'box-sizing': 'border-box',
    });
    for (const option of LANGUAGE_OPTIONS) {
      const node = make('option', { value: option.code }, {}, option.shown);
      select.append(node);
    }
    select.value = language.getTovikSpeechLanguage();
    const button = make('button', { type: 'button' }, {
      display: 'block', width: '100%', 'margin-top': '9px', padding: '8px 6px', border: '1px solid #64748b', 'border-radius': '7px',
      background: '#2563eb', color: '#fff', 'font-weight': '600', 'font-size': '11px', 'line-height': '1.35', cursor: 'pointer',
      'font-family': 'inherit', 'box-sizing': 'border-box',
    });
    const status = make('div', { role: 'status', 'aria-live': 'polite' }, {
      'margin-top': '6px', color: '#cbd5e1', 'font-size': '10.5px', 'line-height': '1.4',
    });
    const note = make('div', {}, { 'margin-top': '8px', 'font-size': '10.5px', color: '#cbd5e1' },
      'Sets speech recognition language. Read-aloud matches the response language when possible.');
    container.append(label, select, button, status, note);
    Object.assign(el, { select, button, status });
    updateReplyButton();

    select.addEventListener('change', () => {
      onUserChange();
    });
    // Presses on the control never reach the page: the control runs the button's action.
    control.registerAction(button, () => {
      onReplyButton();
    });
    const section = doc.getElementById(IDS.languageSection);
    if (section) section.hidden = false;
    return true;
  }

  // ---- the notice ----

  function removeNotice() {
    const old = doc.getElementById(LANGUAGE_NOTICE_ID);
    if (old) old.remove();
  }

  function tabCanShow() {
    try {
      return language.isDocumentVisible() && doc.hasFocus();
    } catch {
      return false;
    }
  }

  // Every tab of the origin shares the marker: a background tab that noticed the same tray
  // change does not ask a second time.
  const promptAlreadyShown = (code) => storage.get(TOVIK_REPLY_PROMPT_SHOWN_KEY) === code;

  function showTovikLanguagePrompt(code) {
    if (promptAlreadyShown(code)) return false;
    removeNotice();
    if (!tabCanShow()) {
      // Shown when the user comes back to this tab.
      pending = code;
      return false;
    }
    const name = noticeLanguageName(code);
    const notice = make('section', { id: LANGUAGE_NOTICE_ID, role: 'region', 'aria-label': 'Optional Tovik reply language preference' }, {
      position: 'fixed', right: '16px', bottom: '24px', 'z-index': '2147483646', width: 'calc(100vw - 32px)', 'max-width': '345px',
      padding: '16px', border: '1px solid #475569', 'border-radius': '12px', background: '#111827', color: '#f9fafb',
      'box-shadow': '0 12px 30px rgba(0,0,0,.45)', 'font-size': '13px', 'line-height': '1.45', 'font-family': NOTICE_FONT,
      'box-sizing': 'border-box', 'text-align': 'left',
    });
    const title = make('div', {}, { 'font-weight': '750', 'margin-bottom': '7px' }, `Dictation set to ${name}`);
    const explanation = make('div', {}, { 'margin-bottom': '8px' }, noticeExplanation(site && site.label, name));
    const note = make('div', {}, { 'font-size': '11px', color: '#cbd5e1', 'margin-bottom': '10px' },
      'Optional. Nothing is sent unless you approve. Existing drafts are protected.');
    const status = make('div', { role: 'status', 'aria-live': 'polite' }, { 'font-size': '11px', color: '#fde68a', 'margin-bottom': '8px' });
    const actions = make('div', {}, { display: 'flex', gap: '8px', 'flex-wrap': 'wrap' });
    const approve = make('button', { type: 'button' }, {
      border: '0', 'border-radius': '7px', padding: '8px 10px', background: '#2563eb', color: '#fff', 'font-weight': '700',
      cursor: 'pointer', font: 'inherit',
    }, 'Request replies');
    approve.title = `Request ${name} replies in this chat`;
    approve.style.setProperty('font-weight', '700');
    const dismiss = make('button', { type: 'button' }, {
      border: '1px solid #64748b', 'border-radius': '7px', padding: '8px 10px', background: 'transparent', color: '#fff',
      cursor: 'pointer', font: 'inherit',
    }, 'Not now');
    dismiss.title = 'Not now: close this notice';
    actions.append(approve, dismiss);
    notice.append(title, explanation, note, status, actions);

    dismiss.addEventListener('click', (event) => {
      event.preventDefault();
      event.stopPropagation();
      notice.remove();
    });
    approve.addEventListener('click', async (event) => {
      event.preventDefault();
      event.stopPropagation();
      if (language.getTovikSpeechLanguage() !== code) {
        status.textContent = STATUS.changed;
        return;
      }
      if (approve.disabled) return;
      approve.disabled = true;
      const sent = await request.applyLanguageToChat(code, status);
      if (sent) notice.remove();
      else approve.disabled = false;
    });

    // Marked only now that it is shown: every tab of the site shares the marker.
    storage.set(TOVIK_REPLY_PROMPT_SHOWN_KEY, code);
    doc.body.append(notice);
    // Said once, as it appears; focus stays where the user is (the buttons are in the tab
    // order, at the end of the page).
    announce(`${title.textContent}. ${explanation.textContent} ${note.textContent} `
      + 'Its buttons Request replies and Not now are at the end of the page.');
    return true;
  }

  function flushTovikLanguagePrompt() {
    if (!pending || !tabCanShow()) return;
    const code = pending;
    pending = null;
    if (promptAlreadyShown(code)) return;
    try {
      showTovikLanguagePrompt(code);
    } catch (err) {
      warn('Reply-language question failed:', err);
    }
  }

  function queueTovikLanguagePrompt(code) {
    if (!isSupportedLanguage(code)) return;
    pending = code;
    flushTovikLanguagePrompt();
  }

  // A language from the helper is shown, never saved back; one a person chose elsewhere is
  // offered for the reply-language request.
  function onLanguageChanged({ language: code, outside }) {
    if (el.select && el.select.value !== code) {
      el.select.value = code;
      updateReplyButton();
      el.status.textContent = STATUS.fromDesktop;
    }
    if (outside) queueTovikLanguagePrompt(code);
  }

  function start(signal) {
    buildSection();
    bus.on(EVENTS.languageChanged, 'language choice', onLanguageChanged, signal);
    win.addEventListener('focus', flushTovikLanguagePrompt, { signal });
  }

  return {
    start,
    buildSection,
    updateReplyButton,
    showTovikLanguagePrompt,
    queueTovikLanguagePrompt,
    elements: el,
  };
}
