// The five mock chat sites: each page shows an older exchange (which must never be spoken),
// the site's composer, and runs the mock site engine.
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { findSite } from '../../../src/content/sites/registry.js';

const here = path.dirname(fileURLToPath(import.meta.url));
const ENGINE = readFileSync(path.join(here, 'engine.js'), 'utf8');

const OLD_ANSWER = 'This older answer was already on the page and must stay silent.';

const BODIES = {
  chatgpt: `<main><div id="thread">
    <div data-chatgpt-search-unit-key="p-old:0:user"><div data-user-message-bubble="true">An older question</div></div>
    <div data-chatgpt-assistant-response="" data-final-response="" data-chatgpt-search-unit-key="p-old:1:assistant">
      <div data-response-body="resp-old"><p>${OLD_ANSWER}</p></div></div>
  </div>
  <div id="thread-bottom"><form data-type="unified-composer" style="display:flex;gap:8px">
    <div id="prompt-textarea" contenteditable="true" role="textbox" style="width:600px;min-height:24px;border:1px solid #888"></div>
    <button type="button" data-testid="send-button" aria-label="Send prompt">Send</button>
  </form></div></main>`,
  // ChatGPT's older layout: role attributes inside conversation-turn shells, a plain textarea.
  'chatgpt-legacy': `<main><div id="thread">
    <article data-testid="conversation-turn-1"><div data-message-author-role="user"><div>An older question</div></div></article>
    <article data-testid="conversation-turn-2"><div data-message-author-role="assistant"><div class="markdown"><p>${OLD_ANSWER}</p></div>
      <button aria-label="Copy">Copy</button></div></article>
  </div>
  <form style="display:flex;gap:8px"><textarea id="prompt-textarea" placeholder="Message ChatGPT" style="width:600px;height:48px"></textarea>
    <button type="button" data-testid="send-button" aria-label="Send prompt">Send</button></form></main>`,
  claude: `<main>
    <div data-testid="user-message"><p>An older question</p></div>
    <assistant-message><div data-transcript-engine-root><div class="standard-markdown"><p>${OLD_ANSWER}</p></div></div></assistant-message>
  </main>
  <footer style="display:flex;gap:8px">
    <div data-testid="chat-input"><div class="ProseMirror" contenteditable="true" style="width:600px;min-height:24px;border:1px solid #888"><p></p></div></div>
    <button aria-label="Send message">Send</button>
    <button id="composer-stop" aria-label="Stop response" hidden>Stop</button>
  </footer>`,
  deepseek: `<main><div id="chat">
    <div class="ds-message"><div class="fbb737a4">An older question</div></div>
    <div class="ds-message"><div class="ds-markdown"><p class="ds-markdown-paragraph">${OLD_ANSWER}</p></div></div>
  </div>
  <div class="composer" style="display:flex;gap:8px">
    <textarea id="chat-input" style="width:600px;height:48px"></textarea>
    <div role="button" id="send" style="width:28px;height:28px"><svg width="16" height="16"><circle cx="8" cy="8" r="6"></circle></svg></div>
  </div></main>`,
  gemini: `<main><div class="chat-history">
    <div class="conversation-container"><user-query><span class="cdk-visually-hidden">You said</span><p>An older question</p></user-query>
      <model-response><span class="cdk-visually-hidden">Gemini said</span><message-content><div class="markdown"><p>${OLD_ANSWER}</p></div></message-content></model-response></div>
  </div>
  <div class="input-area" style="display:flex;gap:8px"><rich-textarea id="editor-host" style="display:block;width:600px;min-height:24px;border:1px solid #888"></rich-textarea>
    <button id="send" aria-label="Send message">Send</button></div></main>
  <script>
    (function () {
      var root = document.getElementById('editor-host').attachShadow({ mode: 'open' });
      root.innerHTML = '<div class="ql-editor" contenteditable="true" aria-label="Ask Gemini" style="min-height:24px"></div>';
      window.__geminiEditor = root.firstElementChild;
    }());
  </script>`,
  grok: `<main><div id="chat">
    <div class="message-bubble bg-surface-l1"><p>An older question</p></div>
    <div class="message-bubble"><div class="response-content-markdown"><p>${OLD_ANSWER}</p></div></div>
  </div>
  <form style="display:flex;gap:8px"><textarea aria-label="Ask Grok anything" style="width:600px;height:48px"></textarea>
    <button type="submit" aria-label="Submit">Go</button></form></main>`,
};

// ChatGPT conversations whose id begins with "legacy-" use the older page layout.
export const isLegacyChatGPTPath = (pathname) => /^\/c\/legacy-/.test(pathname);

export function mockSitePage(host, pathname, options = {}) {
  const site = findSite(host);
  if (!site) return null;
  const layout = site.id === 'chatgpt' && isLegacyChatGPTPath(pathname) ? 'legacy' : 'current';
  const config = { site: site.id, layout, chunks: 6, chunkMs: 350, ...options };
  const body = config.layout === 'legacy' ? BODIES['chatgpt-legacy'] : BODIES[site.id];
  return `<!doctype html>
<html><head><meta charset="utf-8"><title>Mock ${site.label} ${pathname}</title></head>
<body>
${body}
<script>window.__mockSiteConfig = ${JSON.stringify(config)};</script>
<script>${ENGINE}</script>
</body></html>`;
}

export const OLD_REPLY = OLD_ANSWER;
