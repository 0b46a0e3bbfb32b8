// The five mock chat sites: each page shows an older exchange (which must never be spoken),
// the site's composer, and runs the mock site engine.
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { findSite } from '../../../src/content/sites/registry.js';

const here = path.dirname(fileURLToPath(import.meta.url));
const ENGINE = readFileSync(path.join(here, 'engine.js'), 'utf8');

const OLD_ANSWER = 'This older answer was already on the page and must stay silent.';

// The page frame every mock shares: the conversation scrolls above a composer fixed at the
// bottom, centred, as on the real sites.
const FRAME = `<style>
  html, body { margin: 0; font: 15px/1.5 system-ui, sans-serif; color: #1f2937; background: #fff; }
  main { max-width: 760px; margin: 0 auto; padding: 24px 16px 220px; }
  .composer-dock { position: fixed; left: 0; right: 0; bottom: 0; padding: 12px 0 22px; background: #fff;
    display: flex; justify-content: center; }
  .send-round { width: 36px; height: 36px; border-radius: 18px; background: #111; color: #fff; border: 0; cursor: pointer; }
  .chip { font-size: 13px; padding: 5px 11px; border: 1px solid #d1d5db; border-radius: 16px; background: #fff; cursor: pointer; }
</style>`;

const BODIES = {
  chatgpt: `<main><div id="thread">
    <div data-chatgpt-search-unit-key="p-old:0:user"><div data-user-message-bubble="true">An older question</div></div>
    <div data-chatgpt-assistant-response="" data-final-response="" data-chatgpt-search-unit-key="p-old:1:assistant">
      <div data-response-body="resp-old"><p>${OLD_ANSWER}</p></div></div>
  </div>
  <div id="thread-bottom" class="composer-dock"><form data-type="unified-composer" style="width:740px">
    <div data-composer-body style="display:flex;align-items:flex-end;gap:8px;border:1px solid #d9d9d9;border-radius:28px;padding:12px 12px 12px 20px;box-shadow:0 2px 10px rgba(0,0,0,.08)">
      <div id="prompt-textarea" contenteditable="true" role="textbox" aria-label="Chat with ChatGPT" style="flex:1;min-height:24px;max-height:180px;overflow:auto;outline:none;padding:6px 0"></div>
      <button type="button" data-testid="send-button" aria-label="Send prompt" class="send-round">↑</button>
    </div>
  </form></div></main>`,
  // ChatGPT's older layout: role attributes inside conversation-turn shells, a plain textarea.
  'chatgpt-legacy': `<main><div id="thread">
    <article data-testid="conversation-turn-1"><div data-message-author-role="user"><div>An older question</div></div></article>
    <article data-testid="conversation-turn-2"><div data-message-author-role="assistant"><div class="markdown"><p>${OLD_ANSWER}</p></div>
      <button aria-label="Copy">Copy</button></div></article>
  </div>
  <form class="composer-dock"><div style="display:flex;gap:8px;align-items:flex-end;width:740px;border:1px solid #d9d9d9;border-radius:20px;padding:10px 12px">
    <textarea id="prompt-textarea" placeholder="Message ChatGPT" style="flex:1;height:48px;border:0;outline:none;resize:none;font:inherit"></textarea>
    <button type="button" data-testid="send-button" aria-label="Send prompt" class="send-round">↑</button></div></form></main>`,
  claude: `<main>
    <div data-testid="user-message"><p>An older question</p></div>
    <assistant-message><div data-transcript-engine-root><div class="standard-markdown"><p>${OLD_ANSWER}</p></div></div></assistant-message>
  </main>
  <footer class="composer-dock">
    <div class="rounded-composer" style="width:720px;border:1px solid #d6d3cc;border-radius:18px;padding:14px 14px 10px 16px;box-shadow:0 2px 12px rgba(0,0,0,.06);background:#fff">
      <div data-testid="chat-input"><div class="ProseMirror" contenteditable="true" aria-label="Write your prompt to Claude" style="min-height:24px;max-height:180px;overflow:auto;outline:none"><p></p></div></div>
      <div style="display:flex;justify-content:space-between;align-items:center;margin-top:10px">
        <button class="chip" aria-label="Add files">+</button>
        <div style="display:flex;gap:8px;align-items:center">
          <button aria-label="Send message" class="send-round" style="background:#c96442">↑</button>
          <button id="composer-stop" aria-label="Stop response" class="send-round" hidden>Stop</button>
        </div>
      </div>
    </div>
  </footer>`,
  deepseek: `<main><div id="chat">
    <div class="ds-message"><div class="fbb737a4">An older question</div></div>
    <div class="ds-message"><div class="ds-markdown"><p class="ds-markdown-paragraph">${OLD_ANSWER}</p></div></div>
  </div>
  <div class="composer-dock"><div class="composer" style="width:740px;border:1px solid #d1d5db;border-radius:24px;padding:12px 14px;background:#f9fafb">
    <textarea id="chat-input" placeholder="Message DeepSeek" style="width:100%;height:48px;border:0;outline:none;resize:none;background:transparent;font:inherit"></textarea>
    <div style="display:flex;justify-content:space-between;align-items:center;margin-top:6px">
      <div style="display:flex;gap:8px"><div role="button" class="ds-toggle-button chip" aria-pressed="false">DeepThink</div>
        <div role="button" class="ds-toggle-button chip" aria-pressed="false">Search</div></div>
      <div style="display:flex;gap:10px;align-items:center"><input type="file" hidden>
        <div role="button" id="send" style="width:34px;height:34px;border-radius:17px;background:#4d6bfe;color:#fff;display:flex;align-items:center;justify-content:center"><svg width="16" height="16"><circle cx="8" cy="8" r="6" fill="#fff"></circle></svg></div></div>
    </div>
  </div></div></main>`,
  gemini: `<main><div class="chat-history">
    <div class="conversation-container"><user-query><span class="cdk-visually-hidden">You said</span><p>An older question</p></user-query>
      <model-response><span class="cdk-visually-hidden">Gemini said</span><message-content><div class="markdown"><p>${OLD_ANSWER}</p></div></message-content></model-response></div>
  </div>
  <div class="composer-dock"><div class="input-area text-input-field" style="display:flex;gap:8px;align-items:center;width:740px;border-radius:28px;background:#f0f4f9;padding:14px 14px 14px 22px">
    <rich-textarea id="editor-host" style="display:block;flex:1;min-height:24px"></rich-textarea>
    <button id="send" aria-label="Send message" class="send-round" style="background:#0b57d0">↑</button></div></div></main>
  <script>
    (function () {
      var root = document.getElementById('editor-host').attachShadow({ mode: 'open' });
      root.innerHTML = '<div class="ql-editor" contenteditable="true" aria-label="Ask Gemini" style="min-height:24px;outline:none"></div>';
      window.__geminiEditor = root.firstElementChild;
    }());
  </script>`,
  grok: `<main><div id="chat">
    <div class="message-bubble bg-surface-l1"><p>An older question</p></div>
    <div class="message-bubble"><div class="response-content-markdown"><p>${OLD_ANSWER}</p></div></div>
  </div>
  <div class="composer-dock"><form style="display:flex;gap:8px;align-items:flex-end;width:740px;border:1px solid #d4d4d8;border-radius:24px;padding:12px 12px 12px 18px;background:#fafafa">
    <textarea aria-label="Ask Grok anything" style="flex:1;height:48px;border:0;outline:none;resize:none;background:transparent;font:inherit"></textarea>
    <button type="submit" aria-label="Submit" class="send-round">Go</button></form></div></main>`,
};

// ChatGPT conversations whose id begins with "legacy-" use the older page layout.
export const isLegacyChatGPTPath = (pathname) => /^\/c\/legacy-/.test(pathname);

export function mockSitePage(host, pathname, options = {}) {
  const site = findSite(host);
  if (!site) return null;
  const layout = site.id === 'chatgpt' && isLegacyChatGPTPath(pathname) ? 'legacy' : 'current';
  // Conversations whose id holds "controlled" have a framework-controlled text area.
  const controlled = /controlled/.test(pathname);
  const config = { site: site.id, layout, controlled, chunks: 6, chunkMs: 350, ...options };
  const body = config.layout === 'legacy' ? BODIES['chatgpt-legacy'] : BODIES[site.id];
  return `<!doctype html>
<html><head><meta charset="utf-8"><title>Mock ${site.label} ${pathname}</title>${FRAME}</head>
<body>
${body}
<script>window.__mockSiteConfig = ${JSON.stringify(config)};</script>
<script>${ENGINE}</script>
</body></html>`;
}

export const OLD_REPLY = OLD_ANSWER;
