// Connector tabs for the unit tests: a jsdom page of the site with its connector started on
// a fake clock, a fake helper client that records speech and stops, and the page actions a
// test drives (send, reply, navigate, hide).
import { createChatGPTPage } from '../../src/content/sites/chatgpt.js';
import { createChatGPTConnector } from '../../src/content/connectors/chatgpt.js';
import { findSite } from '../../src/content/sites/registry.js';
import { createSitePage } from '../../src/content/sites/site-page.js';
import { createGenericConnector } from '../../src/content/connectors/generic.js';
import { createBus } from '../../src/content/core/bus.js';
import { fakeClient, fakeClock, fakeReadAloud } from './clock.mjs';
import { captureConsole } from './page.mjs';
import { fixture, sitePage } from './layout.mjs';

export const flush = () => new Promise((r) => setImmediate(r));

export const MODERN_SHELL = `<!doctype html><html><body><main><div id="thread"></div>
  <div id="thread-bottom"><form data-type="unified-composer">
    <div id="prompt-textarea" contenteditable="true" role="textbox"></div>
    <button id="send" aria-label="Send prompt" data-testid="send-button">Send</button>
  </form></div></main></body></html>`;

// A ChatGPT tab with the connector started on a fake clock.
// manual: whether a Repeat is playing (automatic reading waits for it).
export async function chatgptTab(url, html = MODERN_SHELL, { manual = () => false } = {}) {
  const page = sitePage(url, html);
  const win = page.dom.window;
  const doc = win.document;
  const clock = fakeClock();
  let hidden = false;
  const client = fakeClient({ hidden: () => hidden });
  const log = captureConsole();
  const connector = createChatGPTConnector({
    window: win, page: createChatGPTPage({ window: win }), client, readAloud: fakeReadAloud(client, { manual }), bus: createBus(), timers: clock,
  });
  connector.start();
  let n = 0;
  const t = {
    win, doc, clock, client, connector, log,
    get state() {
      return connector.state;
    },
    async step(ms) {
      await flush();
      clock.advance(ms);
      await flush();
    },
    async mutate(fn) {
      fn();
      await flush();
    },
    typeAndEnter(text) {
      const box = doc.getElementById('prompt-textarea');
      box.textContent = text;
      box.dispatchEvent(new win.KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    },
    userTurn(promptId, text) {
      n += 1;
      const el = doc.createElement('div');
      el.setAttribute('data-chatgpt-search-unit-key', `${promptId}:${n}:user`);
      el.innerHTML = `<div data-user-message-bubble="true">${text}</div>`;
      doc.getElementById('thread').append(el);
      return el;
    },
    answer(promptId, text, { final = true, id = `resp-${promptId}` } = {}) {
      n += 1;
      const el = doc.createElement('div');
      el.setAttribute('data-chatgpt-assistant-response', '');
      el.setAttribute('data-chatgpt-search-unit-key', `${promptId}:${n}:assistant`);
      if (final) el.setAttribute('data-final-response', '');
      el.innerHTML = `<div data-response-body="${id}">${text}</div>`;
      doc.getElementById('thread').append(el);
      return el;
    },
    stopButton(shown) {
      const old = doc.getElementById('stop');
      if (old) old.remove();
      if (shown) doc.querySelector('form').insertAdjacentHTML('beforeend', '<button id="stop" aria-label="Stop streaming">Stop</button>');
    },
    setHidden(value) {
      hidden = value;
      doc.dispatchEvent(new win.Event('visibilitychange'));
    },
    navigate(path) {
      win.history.pushState({}, '', path);
    },
    done() {
      log.restore();
    },
  };
  return t;
}

// Per site: the page, its prompt, how a new exchange appears, the stop control while
// streaming, and the text that must be spoken.
export const GENERIC_SITES = {
  claude: {
    url: 'https://claude.ai/chat/one',
    html: fixture('claude/answers.html'),
    prompt: 'composer',
    exchange: (doc, q, a) => doc.querySelector('main').insertAdjacentHTML('beforeend',
      `<div data-testid="user-message"><p>${q}</p></div><assistant-message><div data-transcript-engine-root>`
      + `<div class="standard-markdown"><p>${a}</p></div></div></assistant-message>`),
    streaming: (doc, on) => {
      doc.getElementById('composer-stop').hidden = !on;
    },
  },
  deepseek: {
    url: 'https://chat.deepseek.com/a/chat/s/one',
    html: fixture('deepseek/deepthink.html').replace(/<button id="hidden-stop"[^>]*>x<\/button>/, ''),
    prompt: 'chat-input',
    exchange: (doc, q, a) => doc.querySelector('.composer').insertAdjacentHTML('beforebegin',
      `<div class="ds-message"><div>${q}</div></div><div class="ds-message"><div class="ds-think-content">`
      + `<div class="ds-markdown"><p>Deconstruct the user request</p></div></div><div class="ds-markdown"><p>${a}</p></div></div>`),
    streaming: (doc, on) => {
      doc.getElementById('send').setAttribute('aria-label', on ? 'Stop generating' : 'Send');
    },
  },
  gemini: {
    url: 'https://gemini.google.com/app/one',
    html: fixture('gemini/transcript.html'),
    prompt: 'editor-host',
    exchange: (doc, q, a) => doc.querySelector('.chat-history').insertAdjacentHTML('beforeend',
      `<div class="conversation-container"><user-query><p>${q}</p></user-query><model-response>`
      + `<message-content><p>${a}</p></message-content></model-response></div>`),
    streaming: (doc, on) => {
      doc.getElementById('send').setAttribute('aria-label', on ? 'Stop response' : 'Send message');
    },
  },
  grok: {
    url: 'https://grok.com/chat/one',
    html: fixture('grok/stream.html'),
    prompt: 'ask',
    exchange: (doc, q, a) => doc.querySelector('form').insertAdjacentHTML('beforebegin',
      `<div class="message-bubble bg-surface-l1"><p>${q}</p></div><div class="message-bubble">`
      + `<div class="response-content-markdown"><p>${a}</p></div></div>`),
    streaming: (doc, on) => {
      const b = doc.querySelector('form button');
      b.setAttribute('aria-label', on ? 'Stop' : 'Submit');
      b.textContent = on ? 'Stop' : 'Go';
    },
  },
};

// voice: the Voice Mode session as the connector and the reader see it (none by default).
export async function genericTab(siteId, { url, voice } = {}) {
  const spec = GENERIC_SITES[siteId];
  const page = sitePage(url || spec.url, spec.html);
  const win = page.dom.window;
  const doc = win.document;
  const clock = fakeClock();
  let hidden = false;
  const client = fakeClient({ hidden: () => hidden });
  const log = captureConsole();
  const site = findSite(win.location.hostname);
  const bus = createBus();
  const voiceSession = { isAsking: () => Boolean(voice && voice.session()) };
  const reader = createSitePage({ window: win, site, voiceSession });
  const connector = createGenericConnector({
    window: win, site, page: reader, client, readAloud: fakeReadAloud(client), bus, timers: clock, ...(voice ? { voice } : {}),
  });
  connector.start();
  return {
    win, doc, clock, client, connector, log, spec, bus, reader,
    get state() {
      return connector.state;
    },
    async step(ms) {
      await flush();
      clock.advance(ms);
      await flush();
    },
    async mutate(fn) {
      fn();
      await flush();
    },
    enter() {
      doc.getElementById(spec.prompt).dispatchEvent(new win.KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    },
    setHidden(value) {
      hidden = value;
      doc.dispatchEvent(new win.Event('visibilitychange'));
    },
    navigate(path) {
      win.history.pushState({}, '', path);
    },
    done() {
      log.restore();
    },
  };
}

