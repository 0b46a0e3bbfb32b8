// Code blocks keep their code but lose the site's interface around it (language caption,
// "Copy code", "Download"): per site, the text the connector would hand to read-aloud.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { findSite } from '../../src/content/sites/registry.js';
import { createSitePage } from '../../src/content/sites/site-page.js';
import { createChatGPTPage } from '../../src/content/sites/chatgpt.js';
import { codeBlockInterface } from '../../src/content/sites/code-blocks.js';
import { captureConsole } from '../support/page.mjs';
import { fixture, sitePage } from '../support/layout.mjs';

function open(url, name) {
  const win = sitePage(url, fixture(name)).dom.window;
  return { win, doc: win.document };
}

const newest = (candidates) => candidates[candidates.length - 1].text;

// site, page, fixture, the text a connector reads
const CASES = [
  ['chatgpt, current layout', 'https://chatgpt.com/c/one', 'chatgpt/code-block.html',
    ({ win }) => createChatGPTPage({ window: win }).chatGPTModernFinalText('p1').text],
  ['chatgpt, older reading path', 'https://chatgpt.com/c/one', 'chatgpt/code-block.html',
    ({ win, doc }) => createChatGPTPage({ window: win }).getChatGPTAssistantDomText(doc.getElementById('body'))],
  ['deepseek', 'https://chat.deepseek.com/a/chat/s/one', 'deepseek/code-block.html',
    ({ win }) => newest(createSitePage({ window: win, site: findSite('chat.deepseek.com') }).getTextCandidates())],
  ['claude', 'https://claude.ai/chat/one', 'claude/code-block.html',
    ({ win }) => newest(createSitePage({ window: win, site: findSite('claude.ai') }).getTextCandidates())],
];

test('code blocks: the code is read, the site interface around it is not', () => {
  const out = captureConsole();
  try {
    for (const [name, url, file, read] of CASES) {
      const text = read(open(url, file));
      const words = text.split(/\s+/).filter(Boolean);
      for (const kept of ['Here is the command:', 'echo hello', 'Run it in a terminal.']) assert.ok(text.includes(kept), `${name}: ${kept} in ${JSON.stringify(text)}`);
      for (const label of ['bash', 'Copy', 'code', 'Download']) assert.ok(!words.includes(label), `${name}: ${label} in ${JSON.stringify(text)}`);
    }
  } finally {
    out.restore();
  }
});

test('code-block interface: what counts and how far out it is looked for', () => {
  const cases = [
    // markup, ids that are interface
    ['<div id="r"><p>Intro.</p><pre id="pre"><code>x = 1</code></pre><p>After.</p></div>', []],
    ['<div id="r"><div id="w"><span id="cap">python</span><pre><code>x = 1</code></pre></div><p>After.</p></div>', ['cap']],
    ['<div id="r"><div><div id="cap">Output: the result, then the rest</div><pre>x</pre></div></div>', []],
    ['<div id="r"><div><p id="p">Note</p><pre>x</pre></div></div>', []],
    ['<div id="r"><div class="markdown"><pre>x</pre></div><div id="row"><button>Copy</button></div></div>', []],
    ['<div id="r"><pre><div id="head">js</div><div><code>let a;</code></div></pre></div>', ['head']],
  ];
  for (const [html, want] of cases) {
    const { doc } = open('https://claude.ai/chat/one', 'claude/code-block.html');
    doc.body.innerHTML = html;
    assert.deepEqual(codeBlockInterface(doc.getElementById('r')).map((el) => el.id), want, html);
  }
});
