// Prompt discovery and text insertion: finds the site's real composer (never an editable
// artifact, a message being edited or a search field), reads its text, and inserts text so
// that the site's own editor takes it as typed input. Sending is submission.js; dictation
// never sends. What differs per site (ChatGPT's own composer rule, Claude's composer,
// Gemini's editor in a shadow root) comes from the site's profile.
import { getDeepActiveElement, isVisible, querySelectorAllDeep, uniqueElements } from '../dom.js';
import { log } from '../../shared/log.js';
import { cleanSpeechText } from '../text.js';
import { box, contains, isEditable, isInside, renderedText } from '../sites/page-reading.js';

const GENERAL_SELECTORS = [
  'form textarea', "form [contenteditable='true']", "form [role='textbox']", "textarea[placeholder*='Message' i]",
  "textarea[placeholder*='Ask' i]", "[contenteditable='true'][aria-label*='message' i]",
  "[role='textbox'][aria-label*='message' i]", 'textarea', "[contenteditable='true']", "[role='textbox']",
];
const NEVER_INSIDE = "button, [role='button'], nav, header, aside";
const MESSAGE_AREAS = "article, [data-message-author-role], [data-message-role], [data-testid*='conversation-turn'], "
  + "[data-testid*='artifact'], [data-testid*='canvas'], [class*='markdown'], [class*='prose'], [class*='message-content'], "
  + "[class*='sidebar'], [class*='side-bar']";
const NAME_HINT = /message|prompt|ask|chat|send/;
export const NO_COMPOSER_ALERT = 'Tovik Dictation: could not find the AI prompt box on this page.';

const isTextField = (el) => Boolean(el) && (el.tagName === 'TEXTAREA' || el.tagName === 'INPUT');

function attrText(el, names) {
  return names.map((n) => (el.getAttribute && el.getAttribute(n)) || '').join(' ').toLowerCase();
}

export function viewportHeight(win, fallback = 1000) {
  const h = Number(win.innerHeight);
  return Number.isFinite(h) && h > 0 ? h : fallback;
}

// Sets a text field's value through its class's own setter, so that a framework wrapping the
// element's value property (React's controlled text areas) notices the change.
export function setNativeValue(el, value) {
  try {
    const proto = Object.getPrototypeOf(el);
    const setter = Object.getOwnPropertyDescriptor(proto, 'value')?.set;
    if (setter) setter.call(el, value);
    else el.value = value;
  } catch {
    el.value = value;
  }
}

function inputEvent(win, type, data) {
  const init = { bubbles: true, cancelable: type === 'beforeinput', inputType: 'insertText', data };
  try {
    return new win.InputEvent(type, init);
  } catch {
    return new win.Event(type, init);
  }
}

export function dispatchTextInputEvents(win, el, data) {
  for (const make of [
    () => inputEvent(win, 'beforeinput', data),
    () => inputEvent(win, 'input', data),
    () => new win.Event('change', { bubbles: true }),
    () => new win.KeyboardEvent('keyup', { bubbles: true, key: ' ', code: 'Space' }),
  ]) {
    try {
      el.dispatchEvent(make());
    } catch {
      // the page's own handlers are not ours to fix
    }
  }
}

// site: the profile (findComposer, isPromptHost, composerOnly, footerComposer).
export function createPromptInput({ window: win, site, alert = (m) => win.alert(m) }) {
  const doc = win.document;
  const own = site.createComposerFinder ? site.createComposerFinder({ window: win }) : {};
  const isPromptHost = (el) => Boolean(own.isPromptHost && own.isPromptHost(el));

  function isEditableCandidate(el) {
    if (!isVisible(el) || isInside(el, NEVER_INSIDE)) return false;
    if (!site.footerComposer && isInside(el, 'footer')) return false;
    if (!isEditable(el) && !isPromptHost(el)) return false;
    const b = box(el);
    if (b.width < 120 || b.height < 18) return false;
    return !isInside(el, MESSAGE_AREAS) || isInside(el, 'form');
  }

  function scorePromptCandidate(el) {
    const b = box(el);
    const vh = viewportHeight(win);
    const active = getDeepActiveElement(doc);
    let score = 0;
    if (isInside(el, 'form')) score += 250;
    if (NAME_HINT.test(`${el.id || ''} ${attrText(el, ['placeholder', 'aria-label', 'data-placeholder', 'name'])}`)) score += 150;
    if (el.tagName === 'TEXTAREA') score += 60;
    if (el.getAttribute && el.getAttribute('role') === 'textbox') score += 40;
    if (el.isContentEditable === true || (el.hasAttribute && el.hasAttribute('contenteditable'))) score += 30;
    if (isPromptHost(el)) score += 280;
    if (b.bottom > 0.55 * vh) score += 80;
    if (b.bottom > 0.75 * vh) score += 80;
    if (b.width > 400) score += 40;
    if (b.width > 700) score += 40;
    if (active && (active === el || contains(el, active))) score += 120;
    return score;
  }

  function findPromptInput() {
    try {
      if (own.findComposer) {
        const found = own.findComposer();
        if (found || site.composerOnly) return found || null;
      }
      const selectors = [...new Set([...(site.inputSelectors || []), ...GENERAL_SELECTORS])];
      const found = selectors.flatMap((s) => querySelectorAllDeep(s, doc));
      const active = getDeepActiveElement(doc);
      if (active) found.push(active);
      const candidates = uniqueElements(found).filter(isEditableCandidate);
      if (!candidates.length) return own.composerShell ? own.composerShell()?.el || null : null;
      const scored = candidates.map((el, i) => ({ el, i, score: scorePromptCandidate(el) }));
      scored.sort((a, b) => b.score - a.score || a.i - b.i);
      return scored[0].el;
    } catch {
      return null;
    }
  }

  function getPromptInputText(el) {
    if (!el) return '';
    if (isTextField(el)) return cleanSpeechText(el.value);
    return cleanSpeechText(renderedText(el));
  }

  // Whether the composer changed and now holds the inserted words (editors may re-flow
  // white space).
  function holds(el, text, before) {
    const squash = (t) => String(t).replace(/\s+/g, ' ').trim();
    const after = squash(getPromptInputText(el));
    return after !== squash(before) && after.includes(squash(text));
  }

  function insertIntoTextField(el, clean, textToInsert, append) {
    const value = String(el.value ?? '');
    let start = value.length;
    let end = value.length;
    if (!append && typeof el.selectionStart === 'number' && typeof el.selectionEnd === 'number') {
      start = el.selectionStart;
      end = el.selectionEnd;
    }
    const before = value.slice(0, start);
    const lead = before && !/\s$/.test(before) ? ' ' : '';
    setNativeValue(el, before + lead + textToInsert + value.slice(end));
    const caret = (before + lead + textToInsert).length;
    try {
      el.setSelectionRange(caret, caret);
    } catch {
      // some inputs have no selection
    }
    try {
      el.dispatchEvent(inputEvent(win, 'input', clean));
      el.dispatchEvent(new win.Event('change', { bubbles: true }));
    } catch {
      // reported by the check below
    }
  }

  function selectionInside(el) {
    const sel = win.getSelection ? win.getSelection() : null;
    if (!sel || !sel.rangeCount) return null;
    const node = sel.anchorNode;
    return node && (node === el || el.contains(node)) ? sel : null;
  }

  function caretToEnd(el) {
    const sel = win.getSelection ? win.getSelection() : null;
    if (!sel) return null;
    const range = doc.createRange();
    range.selectNodeContents(el);
    range.collapse(false);
    sel.removeAllRanges();
    sel.addRange(range);
    return sel;
  }

  function execInsert(text) {
    try {
      return typeof doc.execCommand === 'function' && doc.execCommand('insertText', false, text) === true;
    } catch {
      return false;
    }
  }

  // Rich editors take text through the editing command, which raises their own input event.
  // ChatGPT's editor gets nothing more: a second, synthetic event would duplicate the text.
  function insertIntoEditor(el, clean, textToInsert, append) {
    let sel = !append ? selectionInside(el) : null;
    let lead = '';
    if (!sel) {
      const current = getPromptInputText(el);
      lead = current && !/\s$/.test(current) ? ' ' : '';
      el.focus();
      sel = caretToEnd(el);
      if (!sel) return;
    }
    execInsert(lead + textToInsert);
    if (!site.editorRaisesInput) {
      try {
        el.dispatchEvent(inputEvent(win, 'input', clean));
        el.dispatchEvent(new win.Event('change', { bubbles: true }));
      } catch {
        // reported by the check below
      }
    }
  }

  // Returns whether the composer now holds the text: a caller that gets false keeps its text
  // (a dictated transcript is not lost to an editor that refused it).
  function insertTextIntoPrompt(text, append = false) {
    const clean = cleanSpeechText(text);
    if (!clean) return false;
    const el = findPromptInput();
    if (!el) {
      try {
        alert(NO_COMPOSER_ALERT);
      } catch {
        // no dialogs on this page
      }
      return false;
    }
    try {
      el.focus();
    } catch {
      // focus is best effort
    }
    const textToInsert = / $/.test(clean) ? clean : `${clean} `;
    const before = getPromptInputText(el);
    try {
      // A site insertion that took the text (or changed the composer at all) is never
      // followed by a second one: its editor may show the words a moment later, and a
      // second insertion would double them. The check below says whether they are there.
      if (own.insert) {
        const took = own.insert(el, textToInsert, clean);
        if (took || getPromptInputText(findPromptInput() || el) !== before) return holds(findPromptInput() || el, clean, before);
      }
      if (isTextField(el)) insertIntoTextField(el, clean, textToInsert, append);
      else insertIntoEditor(el, clean, textToInsert, append);
    } catch (err) {
      log('Prompt insertion failed:', err && err.message ? err.message : String(err));
    }
    return holds(findPromptInput() || el, clean, before);
  }

  return {
    findPromptInput,
    getPromptInputText,
    insertTextIntoPrompt,
    scorePromptCandidate,
    isEditableCandidate,
    ...(own.exports || {}),
  };
}
