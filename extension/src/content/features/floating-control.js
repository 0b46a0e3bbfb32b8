// The floating control: a compact dark strip (Mic, drag handle, Repeat, Stop, Voice Mode), a
// "?" badge that opens the About panel, the Repeat menu and the read-from-here hint. It
// paints the buttons' states and hands each press to the feature that owns it; where it sits
// is placement.js. Every press is handled in the capture phase and never reaches the page.
import { PRODUCT_VERSION_NAME } from '../../shared/version.js';
import { EVENTS } from '../core/events.js';
import { log } from '../../shared/log.js';
import { MANUAL_PAGE, OPEN_MANUAL } from '../../shared/messages.js';
import { HF_SILENCE_OPTIONS } from './chunk-gate.js';

export const CONTROL_ID = 'tovik-local-voice-control';
export const IDS = Object.freeze({
  root: CONTROL_ID,
  strip: 'tovik-local-voice-strip',
  mic: 'tovik-local-dictation-button',
  handle: 'tovik-floating-drag-handle',
  repeat: 'tovik-repeat-last-response-button',
  stop: 'tovik-stop-readback-button',
  voice: 'tovik-hands-free-button',
  about: 'tovik-about-sayvo-button',
  menu: 'tovik-repeat-options-menu',
  hint: 'tovik-read-from-here-hint',
  panel: 'tovik-about-sayvo-panel',
  cursorStyle: 'tovik-read-from-here-cursor-style',
  focusStyle: 'tovik-focus-ring-style',
  panelClose: 'tovik-about-sayvo-close',
  // Filled by the language and Voice Mode work: the language choice and the silence delay.
  languageSection: 'tovik-about-language-section',
  silenceSection: 'tovik-about-silence-section',
});
export const FALLBACK_VERSION = PRODUCT_VERSION_NAME;
export const MAKER_NAME = 'Tovik';

const FONT = 'system-ui, -apple-system, BlinkMacSystemFont, Segoe UI, sans-serif';
const MENU_WIDTH = 214;
const MENU_HEIGHT_ESTIMATE = 92;
const PANEL_WIDTH = 272;
// Before the panel has been laid out once (and in tests without layout); its measured
// height is used whenever there is one, since the language and silence sections make it grow.
const PANEL_HEIGHT_ESTIMATE = 228;
const HINT_WIDTH = 252;
// Above when the control's top is at least 52 px down (the estimate plus the 10 px gap).
const HINT_HEIGHT_ESTIMATE = 42;
const EDGE = 10;
export const HANDLE_TITLE = 'Drag to move · Double-click to reset position. Keys: arrows move, Shift+arrows move further, Home docks it again.';
// The elements of the product outside the control that get the same focus ring.
const RINGED = [`#${CONTROL_ID}`, '#tovik-language-confirm-overlay', '#tovik-local-dictation-indicator'];

// A two-tone ring (white outside, the strip's dark inside) drawn inside the element: one of
// the two tones contrasts at least 3:1 with any button colour and any site theme, light or
// dark, and nothing of it is cut off by the strip's rounded, clipped box.
export function focusRingCss() {
  const sel = RINGED.map((r) => `${r} :focus-visible`).join(', ');
  return `${sel} { outline: 2px solid #ffffff !important; outline-offset: -2px !important; `
    + 'box-shadow: inset 0 0 0 4px #111827 !important; }';
}

export const TOVIK_MIC_ICON_SVG = '<svg viewBox="0 0 24 24" width="16" height="16" fill="none" stroke="currentColor" '
  + 'stroke-width="2.35" stroke-linecap="round" stroke-linejoin="round" style="display:block" aria-hidden="true">'
  + '<rect x="9" y="3" width="6" height="12" rx="3"></rect><path d="M5 10a7 7 0 0 0 14 0"></path>'
  + '<path d="M12 19v3"></path><path d="M8 22h8"></path></svg>';
const WAVE_ICON_SVG = '<svg viewBox="0 0 24 24" width="18" height="18" fill="none" stroke="currentColor" stroke-width="2" '
  + 'stroke-linecap="round" style="display:block" aria-hidden="true">'
  + '<path d="M3 10v4"></path><path d="M7 6v12"></path><path d="M12 3v18"></path><path d="M17 6v12"></path><path d="M21 10v4"></path></svg>';

export const MIC_STATES = Object.freeze({
  idle: { background: '#2563eb', color: '#fff', shadow: 'none', title: 'Start Dictation — Ctrl+Shift+V', label: 'Start Dictation' },
  recording: { background: '#dc2626', color: '#fff', shadow: '0 0 0 4px rgba(220,38,38,.26)', title: 'Stop Dictation — press Enter to finish.', label: 'Stop Dictation' },
  transcribing: { background: '#f59e0b', color: '#111827', shadow: 'none', title: 'Transcribing Dictation...', label: 'Transcribing Dictation' },
});
const SINGLE_TURN_RECORDING_TITLE = 'Stop Dictation — pause or click to finish; Esc cancels.';

export const REPEAT_STATES = Object.freeze({
  ready: { text: '↻', background: '#16a34a', title: 'Repeat options' },
  reading: { text: '↻', background: '#15803d', title: 'Repeat options - read-aloud active' },
  notice: { text: '!', background: '#92400e', title: 'Repeat options' },
});

function css(el, rules) {
  for (const [k, v] of Object.entries(rules)) el.style.setProperty(k, String(v));
}

// Which way a popup opens from the control's box: rightwards unless it would pass the
// viewport's right edge, above when there is room for its estimated height.
export function popupPlacement(rect, viewportWidth, width, heightEstimate, gap) {
  return {
    horizontal: rect.left + width <= viewportWidth - EDGE ? 'left' : 'right',
    vertical: rect.top >= heightEstimate + gap ? 'above' : 'below',
  };
}

// deps: voiceMode (session, hfEnd, hfToggle when it exists), readAloud, client, placement
// factory; dictation and repeat are the features that the Mic and the Repeat menu start
// (absent until they are built: the press then only closes the menus).
export function createFloatingControl({
  window: win, bus, client, readAloud, voiceMode, dictation = null, repeat = null, createPlacement = null,
  runtime = null,
}) {
  const doc = win.document;
  const el = {};
  let placement = null;

  const make = (tag, id, attrs = {}) => {
    const node = doc.createElement(tag);
    if (id) node.id = id;
    for (const [k, v] of Object.entries(attrs)) node.setAttribute(k, v);
    return node;
  };

  function version() {
    try {
      const m = runtime && typeof runtime.getManifest === 'function' ? runtime.getManifest() : null;
      return (m && (m.version_name || m.version)) || FALLBACK_VERSION;
    } catch {
      return FALLBACK_VERSION;
    }
  }

  function manualUrl() {
    try {
      return runtime && typeof runtime.getURL === 'function' ? runtime.getURL(MANUAL_PAGE) : MANUAL_PAGE;
    } catch {
      return MANUAL_PAGE;
    }
  }

  function button(id, attrs, look) {
    const b = make('button', id, { type: 'button', ...attrs });
    css(b, {
      width: '34px', 'min-width': '34px', height: '30px', display: 'inline-flex', 'align-items': 'center',
      'justify-content': 'center', color: '#fff', border: '0', padding: '0', margin: '0', cursor: 'pointer',
      appearance: 'none', '-webkit-appearance': 'none', 'font-family': FONT, ...look,
    });
    return b;
  }

  function createReadMenuItem(icon, label) {
    const item = make('button', null, { type: 'button', role: 'menuitem', tabindex: '-1', title: label });
    css(item, {
      width: '100%', display: 'flex', 'align-items': 'center', gap: '9px', padding: '9px 10px', 'border-radius': '8px',
      background: 'transparent', color: '#f9fafb', 'text-align': 'left', 'font-weight': '700', 'font-size': '12.5px',
      cursor: 'pointer', border: '0', 'font-family': FONT,
    });
    const glyph = make('span', null, { 'aria-hidden': 'true' });
    glyph.textContent = icon;
    css(glyph, { width: '18px', 'text-align': 'center', 'font-size': '15px', opacity: '.95' });
    const text = make('span');
    text.textContent = label;
    item.append(glyph, text);
    item.addEventListener('pointerenter', () => css(item, { background: 'rgba(255,255,255,.10)' }));
    item.addEventListener('pointerleave', () => css(item, { background: 'transparent' }));
    return item;
  }

  function createAboutLink(label, href, background, color) {
    const a = make('a', null, { href, target: '_blank', rel: 'noopener noreferrer', title: `${label} (opens a new tab)` });
    css(a, {
      display: 'flex', 'justify-content': 'space-between', 'align-items': 'center', padding: '9px 11px',
      'border-radius': '9px', 'font-weight': '750', 'font-size': '12.5px', 'text-decoration': 'none', cursor: 'pointer',
      background, color,
    });
    const text = make('span');
    text.textContent = label;
    const arrow = make('span', null, { 'aria-hidden': 'true' });
    arrow.textContent = '↗';
    css(arrow, { 'margin-left': '10px', 'font-size': '14px', opacity: '.9' });
    a.append(text, arrow);
    return a;
  }

  function buildAboutPanel() {
    const panel = make('div', IDS.panel, { role: 'dialog', 'aria-label': 'About Tovik AI Sayvo', title: '' });
    css(panel, {
      position: 'absolute', display: 'none', 'z-index': '2', width: `${PANEL_WIDTH}px`, padding: '14px',
      'border-radius': '14px', border: '1px solid rgba(255,255,255,.16)', 'box-shadow': '0 16px 42px rgba(0,0,0,.42)',
      background: 'rgba(17,24,39,.985)', color: '#f9fafb', 'text-align': 'left', 'font-weight': '500',
      'font-size': '13px', 'line-height': '1.42', 'user-select': 'text', 'box-sizing': 'border-box',
    });
    const header = make('div');
    css(header, { display: 'flex', 'justify-content': 'space-between', 'align-items': 'center', gap: '8px', 'margin-bottom': '7px' });
    const title = make('div');
    title.textContent = 'Tovik AI Sayvo';
    css(title, { 'font-weight': '800', 'font-size': '15px', color: '#fff', 'white-space': 'nowrap' });
    const badge = make('span');
    badge.textContent = `v${version()}`;
    css(badge, {
      padding: '4px 7px', 'border-radius': '9px', background: 'rgba(37,99,235,.24)', border: '1px solid rgba(96,165,250,.38)',
      color: '#bfdbfe', 'font-weight': '800', 'font-size': '11px', 'white-space': 'nowrap',
    });
    const close = make('button', IDS.panelClose, {
      type: 'button', title: 'Close', 'aria-label': 'Close About Tovik AI Sayvo',
    });
    close.textContent = '×';
    css(close, {
      width: '22px', height: '22px', 'min-width': '22px', padding: '0', border: '1px solid rgba(255,255,255,.24)',
      'border-radius': '7px', background: 'transparent', color: '#f9fafb', 'font-size': '16px', 'line-height': '1',
      cursor: 'pointer', 'font-family': FONT, 'margin-left': 'auto',
    });
    el.panelClose = close;
    header.append(title, badge, close);
    const description = make('div');
    description.textContent = 'Private, on-device dictation, automatic read-aloud and hands-free AI conversations.';
    css(description, { color: '#d1d5db', 'font-size': '12.5px', 'margin-bottom': '12px' });
    // The language choice and the Voice Mode silence delay fill these two and show the
    // section (hidden while it is empty).
    const section = make('div', IDS.languageSection, { hidden: '' });
    css(section, { margin: '10px 0', padding: '10px', border: '1px solid rgba(255,255,255,.16)', 'border-radius': '9px' });
    const language = make('div', 'tovik-about-language');
    const silence = make('div', IDS.silenceSection);
    section.append(language, silence);
    const links = make('div');
    css(links, { display: 'flex', 'flex-direction': 'column', gap: '8px' });
    const manual = createAboutLink('User Manual', manualUrl(), '#2563eb', '#ffffff');
    el.manual = manual;
    links.append(manual);
    const footer = make('div');
    footer.textContent = `Built by ${MAKER_NAME}`;
    css(footer, {
      'border-top': '1px solid rgba(255,255,255,.10)', 'margin-top': '11px', 'padding-top': '10px', color: '#9ca3af',
      'font-weight': '650', 'font-size': '11.5px',
    });
    panel.append(header, description, section, links, footer);
    return panel;
  }

  function installFocusStyle() {
    if (doc.getElementById(IDS.focusStyle)) return;
    const style = make('style', IDS.focusStyle);
    style.textContent = focusRingCss();
    doc.documentElement.append(style);
  }

  function installCursorStyle() {
    if (doc.getElementById(IDS.cursorStyle)) return;
    const style = make('style', IDS.cursorStyle);
    style.textContent = [
      'html.tovik-read-from-here-mode, html.tovik-read-from-here-mode body, html.tovik-read-from-here-mode body * { cursor: crosshair !important; }',
      `html.tovik-read-from-here-mode #${CONTROL_ID}, html.tovik-read-from-here-mode #${CONTROL_ID} * { cursor: default !important; }`,
      '::highlight(tovik-read-from-here-hover) { background-color: rgba(37,99,235,.30); text-decoration: underline 2px rgba(96,165,250,.95); }',
      // Read-along's sentence: a warm mark that reads on light and dark sites alike.
      '::highlight(tovik-read-along) { background-color: rgba(250,204,21,.38); text-decoration: underline 2px rgba(217,119,6,.95); }',
    ].join('\n');
    doc.documentElement.append(style);
  }

  function build() {
    const root = make('div', IDS.root, { role: 'group', 'aria-label': 'Tovik AI Sayvo controls', title: 'Tovik AI Sayvo' });
    css(root, {
      position: 'fixed', left: '14px', bottom: '14px', 'z-index': '2147483647', display: 'inline-flex', 'align-items': 'center',
      overflow: 'visible', 'font-weight': '750', 'font-size': '13px', 'line-height': '1', 'user-select': 'none', isolation: 'isolate',
      'font-family': FONT,
    });
    const strip = make('div', IDS.strip);
    css(strip, {
      display: 'inline-flex', 'align-items': 'stretch', overflow: 'hidden', 'border-radius': '9px',
      border: '1px solid rgba(255,255,255,.24)', 'box-shadow': '0 5px 16px rgba(0,0,0,.28)', background: '#111827', opacity: '.92',
    });
    const mic = button(IDS.mic, { tabindex: '0' }, { background: '#2563eb' });
    // Focusable, so the keyboard can move the control (placement.js has the keys).
    const handle = make('div', IDS.handle, {
      title: HANDLE_TITLE, 'aria-label': 'Drag handle', role: 'button', tabindex: '0',
    });
    css(handle, {
      width: '17px', 'min-width': '17px', height: '30px', background: '#24303b', 'border-left': '1px solid rgba(255,255,255,.20)',
      'border-right': '1px solid rgba(255,255,255,.20)', cursor: 'grab', 'touch-action': 'none', display: 'flex',
      'align-items': 'center', 'justify-content': 'center', 'box-shadow': 'inset 0 0 0 1px rgba(255,255,255,.05)',
      'box-sizing': 'border-box',
    });
    const grip = make('div', null, { 'aria-hidden': 'true' });
    css(grip, { display: 'grid', 'grid-template-columns': '3px 3px', 'grid-auto-rows': '3px', 'row-gap': '3px', 'column-gap': '4px', 'pointer-events': 'none' });
    for (let i = 0; i < 6; i += 1) {
      const dot = make('div');
      css(dot, { width: '3px', height: '3px', 'border-radius': '999px', background: 'rgba(255,255,255,.72)', 'box-shadow': '0 0 0 1px rgba(0,0,0,.08)' });
      grip.append(dot);
    }
    handle.append(grip);
    const repeatButton = button(IDS.repeat, {
      title: 'Repeat options', 'aria-label': 'Repeat options', 'aria-haspopup': 'menu', 'aria-expanded': 'false', 'aria-controls': IDS.menu,
    }, { background: '#16a34a', 'border-left': '1px solid rgba(255,255,255,.14)', 'font-weight': '900', 'font-size': '19px' });
    repeatButton.textContent = '↻';
    const stop = button(IDS.stop, { title: 'Stop current read-aloud. Same as Esc.', 'aria-label': 'Stop read aloud' },
      { background: '#dc2626', 'border-left': '1px solid rgba(255,255,255,.14)', 'font-weight': '850', 'font-size': '15px' });
    stop.textContent = '⏹';
    const voice = button(IDS.voice, {}, { background: '#6d28d9' });
    voice.innerHTML = WAVE_ICON_SVG;
    strip.append(mic, handle, repeatButton, stop, voice);

    const about = make('button', IDS.about, {
      type: 'button', title: 'About Tovik AI Sayvo', 'aria-label': 'About Tovik AI Sayvo', 'aria-haspopup': 'dialog',
      'aria-expanded': 'false', 'aria-controls': IDS.panel,
    });
    about.textContent = '?';
    css(about, {
      position: 'absolute', top: '-7px', right: '-6px', 'z-index': '3', width: '18px', height: '18px', 'border-radius': '9px',
      border: '2px solid #fff', 'box-shadow': '0 3px 10px rgba(0,0,0,.35)', background: '#111827', color: '#fff',
      'font-weight': '850', 'font-size': '10px', opacity: '.98', padding: '0', display: 'flex', 'align-items': 'center',
      'justify-content': 'center', cursor: 'pointer', 'box-sizing': 'border-box', 'font-family': FONT,
    });
    const menu = make('div', IDS.menu, { role: 'menu', 'aria-label': 'Repeat options' });
    css(menu, {
      position: 'absolute', display: 'none', 'z-index': '2', width: `${MENU_WIDTH}px`, padding: '6px', 'border-radius': '12px',
      border: '1px solid rgba(255,255,255,.16)', 'box-shadow': '0 14px 34px rgba(0,0,0,.40)', background: 'rgba(17,24,39,.985)',
      color: '#f9fafb', 'font-weight': '650', 'font-size': '12.5px', 'box-sizing': 'border-box',
    });
    const rereadAll = createReadMenuItem('↻', 'Re-read entire response');
    const rereadFrom = createReadMenuItem('⌖', 'Re-read from here...');
    menu.append(rereadAll, rereadFrom);
    const hint = make('div', IDS.hint, { role: 'status' });
    css(hint, {
      position: 'absolute', display: 'none', 'z-index': '4', width: 'max-content', 'max-width': `${HINT_WIDTH}px`, padding: '8px 10px',
      'border-radius': '9px', border: '1px solid rgba(255,255,255,.16)', 'box-shadow': '0 10px 28px rgba(0,0,0,.34)',
      background: 'rgba(17,24,39,.97)', color: '#f9fafb', 'font-weight': '700', 'font-size': '11.5px', 'pointer-events': 'none',
      'white-space': 'normal',
    });
    const panel = buildAboutPanel();
    root.append(strip, about, menu, hint, panel);
    doc.documentElement.append(root);
    Object.assign(el, { root, strip, mic, handle, repeat: repeatButton, stop, voice, about, menu, hint, panel, rereadAll, rereadFrom });
  }

  // ---- Voice Mode's silence delay (the About panel's language section) ----

  // "Speech Silence Delay" with its nine choices; a change applies at once and is stored.
  function buildSilenceDelayRow() {
    const host = el.panel && el.panel.querySelector(`#${IDS.silenceSection}`);
    if (!host || !voiceMode || typeof voiceMode.getSilenceDelay !== 'function') return;
    const label = make('label', 'tovik-silence-delay-label');
    label.textContent = 'Speech Silence Delay ';
    css(label, { display: 'block', margin: '8px 0', color: '#cbd5e1', 'font-size': '11px' });
    const select = make('select', 'tovik-silence-delay-select', { 'aria-label': 'Speech Silence Delay' });
    css(select, {
      background: '#24303b', color: '#fff', border: '1px solid #64748b', 'border-radius': '4px', 'font-size': '11px',
      'margin-left': '4px',
    });
    for (const ms of HF_SILENCE_OPTIONS) {
      const option = make('option', null, { value: String(ms) });
      option.textContent = `${ms / 1000} s`;
      select.append(option);
    }
    select.value = String(voiceMode.getSilenceDelay());
    select.addEventListener('change', () => {
      const ms = voiceMode.setSilenceDelay(Number(select.value));
      log('Speech silence delay set:', ms, 'ms');
    });
    label.append(select);
    const note = make('div');
    note.textContent = 'How long to wait after you stop speaking before processing your speech.';
    css(note, { 'font-size': '10.5px', color: '#cbd5e1', 'margin-top': '8px' });
    host.append(label, note);
    el.panel.querySelector(`#${IDS.languageSection}`).removeAttribute('hidden');
    el.silenceSelect = select;
  }

  // ---- painters ----

  function updateDictationButton(label, mode) {
    if (!el.mic) return;
    const state = mode === true || mode === 'recording' ? 'recording' : mode === 'transcribing' ? 'transcribing' : 'idle';
    const look = MIC_STATES[state];
    const session = voiceMode && voiceMode.session();
    const title = state === 'recording' && session && session.single ? SINGLE_TURN_RECORDING_TITLE : look.title;
    el.mic.innerHTML = TOVIK_MIC_ICON_SVG;
    css(el.mic, { background: look.background, color: look.color, 'box-shadow': look.shadow, opacity: '1' });
    el.mic.setAttribute('title', title);
    el.mic.setAttribute('aria-label', look.label);
    if (placement) placement.positionDictationButton();
  }

  // titleOverride: a notice's reason, for the tooltip and screen readers.
  function updateReadButtonState(state = 'ready', labelOverride = '', titleOverride = '') {
    if (!el.repeat) return;
    const look = REPEAT_STATES[state] || REPEAT_STATES.ready;
    el.repeat.textContent = labelOverride || look.text;
    css(el.repeat, { background: look.background, color: '#fff', opacity: '1' });
    el.repeat.setAttribute('title', titleOverride || look.title);
    el.repeat.setAttribute('aria-label', titleOverride || look.title);
  }

  const manualLook = () => (readAloud && readAloud.isManualReadbackActive && readAloud.isManualReadbackActive() ? 'reading' : 'ready');

  let flashTimer = null;
  function flashReadButton(label, ms = 1100, title = '') {
    updateReadButtonState('notice', label, title);
    if (flashTimer !== null) win.clearTimeout(flashTimer);
    flashTimer = win.setTimeout(() => {
      flashTimer = null;
      updateReadButtonState(manualLook());
    }, ms);
  }

  function hfPaint(label, session = voiceMode ? voiceMode.session() : null) {
    if (!el.voice) return;
    const on = Boolean(session) && !session.single;
    const title = on ? `Exit Voice Mode — ${label}` : 'Start Voice Mode';
    css(el.voice, { background: on ? '#9333ea' : '#6d28d9', 'box-shadow': on ? 'inset 0 0 0 2px #e9d5ff' : 'none' });
    el.voice.setAttribute('aria-pressed', on ? 'true' : 'false');
    el.voice.setAttribute('title', title);
    el.voice.setAttribute('aria-label', title);
  }

  // ---- menus ----

  const viewportWidth = () => (Number(win.innerWidth) > 0 ? Number(win.innerWidth) : 1200);
  const shown = (node) => Boolean(node) && node.style.display !== 'none';

  function place(node, rect, width, heightEstimate, gap) {
    const where = popupPlacement(rect, viewportWidth(), width, heightEstimate, gap);
    css(node, {
      left: where.horizontal === 'left' ? '0' : 'auto', right: where.horizontal === 'right' ? '0' : 'auto',
      bottom: where.vertical === 'above' ? `calc(100% + ${gap}px)` : 'auto',
      top: where.vertical === 'below' ? `calc(100% + ${gap}px)` : 'auto',
    });
    return where;
  }

  function cancelReadFromHereMode(reason) {
    if (repeat && typeof repeat.cancelReadFromHereMode === 'function') repeat.cancelReadFromHereMode(reason);
  }

  function focusQuietly(node) {
    try {
      if (node && typeof node.focus === 'function') node.focus({ preventScroll: true });
    } catch {
      // focus is best effort
    }
  }

  // A popup that closes while it holds the focus gives it back to the button that owns it,
  // so the keyboard never lands on a hidden element (or the top of the page).
  function holdsFocus(node) {
    const active = doc.activeElement;
    return Boolean(node && active && node.contains(active));
  }

  const menuItems = () => (el.menu ? [...el.menu.querySelectorAll('[role="menuitem"]')] : []);

  function positionReadMenu() {
    if (el.menu) place(el.menu, el.root.getBoundingClientRect(), MENU_WIDTH, MENU_HEIGHT_ESTIMATE, 10);
  }

  function openReadMenu() {
    if (!el.menu) return;
    cancelReadFromHereMode('menu opened');
    closeAboutPanel();
    positionReadMenu();
    el.menu.style.display = 'block';
    el.repeat.setAttribute('aria-expanded', 'true');
  }

  function closeReadMenu() {
    if (!el.menu) return;
    const refocus = holdsFocus(el.menu);
    el.menu.style.display = 'none';
    el.repeat.setAttribute('aria-expanded', 'false');
    if (refocus) focusQuietly(el.repeat);
  }

  function toggleReadMenu() {
    if (shown(el.menu)) closeReadMenu();
    else openReadMenu();
  }

  function openAboutPanel() {
    if (!el.panel) return;
    closeReadMenu();
    cancelReadFromHereMode('about opened');
    css(el.panel, { visibility: 'hidden', display: 'block' });
    el.panel.style.removeProperty('max-height');
    const height = el.panel.offsetHeight || PANEL_HEIGHT_ESTIMATE;
    const rect = el.root.getBoundingClientRect();
    const where = place(el.panel, rect, PANEL_WIDTH, height, 12);
    // A window too short for the whole panel on either side gets a scrolling panel, never
    // one that runs off the screen.
    const room = where.vertical === 'above' ? rect.top - 12 - EDGE : (win.innerHeight || 0) - rect.bottom - 12 - EDGE;
    if (win.innerHeight && room < height) css(el.panel, { 'max-height': `${Math.max(120, room)}px`, 'overflow-y': 'auto' });
    css(el.panel, { visibility: 'visible' });
    el.about.setAttribute('aria-expanded', 'true');
  }

  function closeAboutPanel() {
    if (!el.panel) return;
    const refocus = holdsFocus(el.panel);
    el.panel.style.display = 'none';
    el.about.setAttribute('aria-expanded', 'false');
    if (refocus) focusQuietly(el.about);
  }

  function toggleAboutPanel() {
    if (shown(el.panel)) closeAboutPanel();
    else openAboutPanel();
  }

  function positionReadFromHereHint() {
    if (el.hint) place(el.hint, el.root.getBoundingClientRect(), HINT_WIDTH, HINT_HEIGHT_ESTIMATE, 10);
  }

  function setReadFromHereHint(message) {
    if (!el.hint) return;
    el.hint.textContent = String(message ?? '');
    positionReadFromHereHint();
  }

  function closeAll() {
    closeAboutPanel();
    closeReadMenu();
  }

  // ---- wiring ----

  // Presses on the control are taken at the window, before any listener of the page (the
  // page's own document and body listeners never see them): each is handed to the control's
  // action for the element pressed, or to the drag handle's handlers.
  const PRESS_EVENTS = ['pointerdown', 'pointerup', 'pointercancel', 'mousedown', 'mouseup', 'click', 'dblclick',
    'auxclick', 'contextmenu', 'touchstart', 'touchend'];
  const actions = new Map();

  function stopManualReadback(reason) {
    if (repeat && typeof repeat.stopManualReadback === 'function') {
      repeat.stopManualReadback(reason);
    } else {
      client.stopVoice(reason);
      readAloud.markManualReadStopped();
    }
    updateReadButtonState('ready');
  }

  function run(action) {
    try {
      action();
    } catch (err) {
      log('Control action failed:', err && err.message ? err.message : String(err));
    }
  }

  function onControlEvent(event) {
    const target = event.target;
    if (!el.root || !target || !(target === el.root || el.root.contains(target))) {
      if (event.type === 'pointermove' && placement && placement.dragging) placement.onPointerMove(event);
      return;
    }
    if (event.type === 'pointermove') {
      if (placement && placement.dragging) placement.onPointerMove(event);
      return;
    }
    // Links of the About panel keep their default only through their own action.
    event.stopPropagation();
    event.stopImmediatePropagation();
    const onHandle = el.handle.contains(target);
    if (onHandle && placement) {
      if (event.type === 'pointerdown') placement.onPointerDown(event);
      else if (event.type === 'pointerup' || event.type === 'pointercancel') placement.onPointerUp(event);
      else if (event.type === 'dblclick') placement.onDoubleClick(event);
      else event.preventDefault();
      return;
    }
    if (event.type !== 'click') {
      // Focus and text selection stay inside the control's own elements; the page sees nothing.
      if (event.type === 'dblclick' || event.type === 'contextmenu') event.preventDefault();
      return;
    }
    let node = target;
    while (node && node !== el.root && !actions.has(node)) node = node.parentElement;
    if (actions.has(node)) {
      event.preventDefault();
      const action = actions.get(node);
      run(() => action(event));
    }
  }

  function wire(signal) {
    actions.set(el.mic, () => {
      closeAll();
      cancelReadFromHereMode('mic clicked');
      if (dictation) dictation.toggleLocalDictation('button');
    });
    actions.set(el.stop, () => {
      closeAll();
      if (voiceMode) voiceMode.hfEnd('red stop button');
      cancelReadFromHereMode('stop clicked');
      stopManualReadback('strip stop button');
    });
    actions.set(el.repeat, () => {
      closeAboutPanel();
      toggleReadMenu();
      if (shown(el.menu)) focusQuietly(menuItems()[0]);
    });
    actions.set(el.rereadAll, () => {
      closeReadMenu();
      if (voiceMode) voiceMode.hfEnd('manual replay');
      cancelReadFromHereMode('full repeat menu item');
      if (repeat) repeat.readLastResponseAloud();
    });
    actions.set(el.rereadFrom, (event) => {
      if (voiceMode) voiceMode.hfEnd('manual replay');
      // Chosen with a key (a click of detail 0): no pointing, the caret or the selection
      // inside a reply is where the reading starts.
      if (event && event.detail === 0 && repeat && typeof repeat.readFromHereAtSelection === 'function') {
        closeReadMenu();
        repeat.readFromHereAtSelection();
        return;
      }
      if (repeat) repeat.beginReadFromHereMode();
    });
    actions.set(el.about, () => {
      closeReadMenu();
      cancelReadFromHereMode('about clicked');
      toggleAboutPanel();
      if (shown(el.panel)) focusQuietly(el.panelClose);
    });
    actions.set(el.panelClose, () => closeAboutPanel());
    // The manual is a page of the extension: the worker opens it in a new tab.
    actions.set(el.manual, () => {
      try {
        const sent = runtime && runtime.sendMessage({ type: OPEN_MANUAL });
        if (sent && typeof sent.catch === 'function') sent.catch(() => {});
      } catch {
        // the extension was reloaded: the page must be refreshed first
      }
    });
    actions.set(el.voice, () => {
      if (voiceMode && typeof voiceMode.hfToggle === 'function') voiceMode.hfToggle();
    });
    for (const type of [...PRESS_EVENTS, 'pointermove']) win.addEventListener(type, onControlEvent, { capture: true, signal });
    // A press outside the control closes its popups; one inside it never does.
    doc.addEventListener('pointerdown', (event) => {
      if (!shown(el.menu) && !shown(el.panel)) return;
      const inside = event.target && (event.target === el.root || el.root.contains(event.target));
      if (!inside) closeAll();
    }, { capture: true, signal });
    bus.on(EVENTS.stopAll, 'floating control', closeAll, signal);
    el.root.addEventListener('keydown', onControlKey, { signal });
    // Tabbing out of the open menu closes it; a non-modal About panel stays open.
    el.menu.addEventListener('focusout', (event) => {
      const next = event.relatedTarget;
      if (shown(el.menu) && next && !el.menu.contains(next) && next !== el.repeat) closeReadMenu();
    }, { signal });
    bus.on(EVENTS.voiceChanged, 'floating control', ({ label, session }) => hfPaint(label, session), signal);
    wireRepeatLook(signal);
  }

  // ---- keys: the menu button, the menu, the drag handle ----

  // The WAI-ARIA menu button: Down or Up on the button opens the menu on its first or last
  // item; in the menu the arrows move (wrapping), Home and End jump, Tab leaves and closes.
  // Escape is the page-wide stop (escape-stop.js), which closes the menu and so gives the
  // focus back to the button. Enter and Space are the buttons' own clicks.
  function onMenuKey(event) {
    const items = menuItems();
    const at = items.indexOf(doc.activeElement);
    let next = -1;
    if (event.key === 'ArrowDown') next = at < 0 ? 0 : (at + 1) % items.length;
    else if (event.key === 'ArrowUp') next = at < 0 ? items.length - 1 : (at - 1 + items.length) % items.length;
    else if (event.key === 'Home') next = 0;
    else if (event.key === 'End') next = items.length - 1;
    if (next < 0) {
      if (event.key === 'Tab') closeReadMenu();
      return false;
    }
    focusQuietly(items[next]);
    return true;
  }

  function onControlKey(event) {
    if (event.altKey || event.ctrlKey || event.metaKey) return;
    const target = event.target;
    let handled = false;
    if (target === el.repeat && (event.key === 'ArrowDown' || event.key === 'ArrowUp')) {
      closeAboutPanel();
      openReadMenu();
      const items = menuItems();
      focusQuietly(event.key === 'ArrowUp' ? items[items.length - 1] : items[0]);
      handled = true;
    } else if (el.menu.contains(target)) {
      handled = onMenuKey(event);
    } else if (target === el.handle && placement) {
      handled = Boolean(placement.onKeyDown(event));
    }
    if (handled) {
      event.preventDefault();
      event.stopPropagation();
    }
  }

  // ---- Repeat's look: the manual-read flag, its notices and the read-from-here hint ----

  function wireRepeatLook(signal) {
    bus.on(EVENTS.manualReadChanged, 'floating control', ({ active }) => {
      if (!el.repeat) return;
      el.repeat.setAttribute('data-reading', active ? 'true' : 'false');
      if (flashTimer !== null && !active) return;
      updateReadButtonState(active ? 'reading' : 'ready');
    }, signal);
    bus.on(EVENTS.readNotice, 'floating control', ({ label, title, ms }) => flashReadButton(label || '!', ms, title), signal);
    bus.on(EVENTS.readFromHere, 'floating control', ({ active, hint }) => {
      if (!el.hint) return;
      if (!active) {
        el.hint.style.display = 'none';
        el.hint.textContent = '';
        return;
      }
      closeAll();
      setReadFromHereHint(hint);
      el.hint.style.display = 'block';
    }, signal);
  }

  function installLocalDictationButton(signal) {
    if (doc.getElementById(CONTROL_ID)) return false;
    build();
    buildSilenceDelayRow();
    installCursorStyle();
    installFocusStyle();
    wire(signal);
    if (createPlacement) {
      placement = createPlacement({ root: el.root, handle: el.handle, closePopups: () => {
        closeAll();
        cancelReadFromHereMode('control drag');
      } });
      placement.install(signal, { handleEvents: false });
    }
    updateDictationButton('', false);
    updateReadButtonState('ready');
    el.repeat.setAttribute('data-reading', 'false');
    hfPaint('off', null);
    log('Floating Mic | Repeat menu | Stop | About control installed.');
    return true;
  }

  return {
    elements: el,
    get placement() {
      return placement;
    },
    start: installLocalDictationButton,
    installLocalDictationButton,
    updateDictationButton,
    updateReadButtonState,
    flashReadButton,
    hfPaint,
    positionReadMenu,
    openReadMenu,
    closeReadMenu,
    toggleReadMenu,
    openAboutPanel,
    closeAboutPanel,
    toggleAboutPanel,
    positionReadFromHereHint,
    setReadFromHereHint,
    createReadMenuItem,
    createAboutLink,
    // A button that a feature adds inside the control (the About panel's language section):
    // its presses are handled like the control's own and never reach the page.
    registerAction(node, action) {
      if (node) actions.set(node, action);
    },
  };
}
