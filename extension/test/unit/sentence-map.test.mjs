// Read-along's sentence map: each sentence of the spoken text (the reply cleaned for the
// voice) to the span of the reply's page text it came from.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { JSDOM } from 'jsdom';
import { findSite } from '../../src/content/sites/registry.js';
import { createSitePage } from '../../src/content/sites/site-page.js';
import { createChatGPTPage } from '../../src/content/sites/chatgpt.js';
import { createPageReader } from '../../src/content/connectors/start.js';
import { createManualReadCandidates } from '../../src/content/features/repeat-candidates.js';
import { buildTextMap } from '../../src/content/features/read-from-here-text.js';
import { mapSentences, sentenceAt, sentenceAtPage } from '../../src/content/read-aloud/sentence-map.js';
import { pickReply } from '../../src/content/features/read-along.js';
import { cleanForTts, cleanMultilingualForTts, cleanText } from '../../src/content/text.js';
import { captureConsole } from '../support/page.mjs';
import { fixture, sitePage } from '../support/layout.mjs';

const spans = (spoken, page, hint) => mapSentences(spoken, page, hint)
  .map((s) => [spoken.slice(s.start, s.end), s.pageStart < 0 ? null : page.slice(s.pageStart, s.pageEnd)]);

test('headings, lists, a code block left out and rewritten numbers map to their page text', () => {
  const dom = new JSDOM('<div id="r"><h2>Setup v3.3</h2><p>Install the café\u2019s tool \u2014 it takes 2 minutes\u2026 Then run it.</p>'
    + '<ul><li>First item</li><li>Second item</li></ul><pre><code>npm run build\nnpm test</code></pre>'
    + '<p>Done! Ask again.</p></div>');
  const map = buildTextMap(dom.window.document.getElementById('r'));
  // As the connector hands it over and read-aloud cleans it for an English voice; the code
  // block is left out here (a site may drop it), the version is rewritten.
  const spoken = cleanForTts(cleanText('Setup v3.3\nInstall the caf\u00e9\u2019s tool \u2014 it takes 2 minutes\u2026 Then run it.\n'
    + 'First item\nSecond item\nDone! Ask again.'));
  assert.equal(spoken, "Setup version 3 point 3\nInstall the cafe's tool - it takes 2 minutes... Then run it.\nFirst item\nSecond item\nDone! Ask again.");
  assert.deepEqual(spans(spoken, map.text), [
    ['Setup version 3 point 3', 'Setup v3.3'],
    ["Install the cafe's tool - it takes 2 minutes...", 'Install the caf\u00e9\u2019s tool \u2014 it takes 2 minutes\u2026'],
    ['Then run it.', 'Then run it.'],
    ['First item', 'First item'],
    ['Second item', 'Second item'],
    ['Done!', 'Done!'],
    ['Ask again.', 'Ask again.'],
  ]);
});

test('non-English text keeps its script: accents, CJK and an emoji', () => {
  const page = 'Voil\u00e0 le r\u00e9sum\u00e9 \ud83d\ude00. \u65e5\u672c\u8a9e\u306e\u6587\u3067\u3059\u3002 Fin du texte.';
  const spoken = cleanMultilingualForTts(cleanText(page));
  const map = mapSentences(spoken, page);
  assert.deepEqual(map.map((s) => page.slice(s.pageStart, s.pageEnd)), [
    'Voil\u00e0 le r\u00e9sum\u00e9 \ud83d\ude00.',
    '\u65e5\u672c\u8a9e\u306e\u6587\u3067\u3059\u3002 Fin du texte.',
  ]);
  // Offsets as the helper reports them (UTF-16 units of the spoken text).
  assert.equal(sentenceAt(map, spoken.indexOf('Fin')), 1);
  assert.equal(sentenceAt(map, 0), 0);
  assert.equal(sentenceAtPage(map, page.indexOf('r\u00e9sum')), 0);
});

test('a text read from the middle starts where it was asked to, not at an earlier repeat', () => {
  const page = 'Yes. It works. Yes. It works well.';
  const from = page.lastIndexOf('Yes');
  const map = mapSentences('Yes. It works well.', page, from);
  assert.deepEqual(map.map((s) => s.pageStart), [from, page.lastIndexOf('It')]);
  // Without a hint the first place the words fit.
  assert.equal(mapSentences('It works well.', page)[0].pageStart, page.lastIndexOf('It works well'));
});

function open(url, file) {
  const win = sitePage(url, fixture(file)).dom.window;
  const site = findSite(new URL(url).hostname);
  const page = createPageReader({ window: win, site, voiceSession: { current: () => null }, findPromptInput: () => null });
  return { win, site, candidates: createManualReadCandidates({ window: win, site, page }).getReadFromHereCandidates() };
}

const newest = (list) => list[list.length - 1].text;

// Per site: the text its connector reads, and the reply element read-along picks for it.
const SITES = [
  ['chatgpt', 'https://chatgpt.com/c/one', 'chatgpt/code-block.html', ({ win }) => createChatGPTPage({ window: win }).chatGPTModernFinalText('p1').text],
  ['claude', 'https://claude.ai/chat/one', 'claude/code-block.html', ({ win, site }) => newest(createSitePage({ window: win, site }).getTextCandidates())],
  ['deepseek', 'https://chat.deepseek.com/a/chat/s/one', 'deepseek/code-block.html', ({ win, site }) => newest(createSitePage({ window: win, site }).getTextCandidates())],
  ['gemini', 'https://gemini.google.com/app/one', 'gemini/transcript.html', ({ win, site }) => newest(createSitePage({ window: win, site }).getGeminiAssistantTextCandidates())],
  ['grok', 'https://grok.com/c/one', 'grok/stream.html', ({ win, site }) => newest(createSitePage({ window: win, site }).getTextCandidates())],
];

test('each site\'s fixture: every spoken sentence lies in the reply read, in order, never in the composer', () => {
  const out = captureConsole();
  try {
    for (const [name, url, file, read] of SITES) {
      const opened = open(url, file);
      const spoken = cleanForTts(cleanText(read(opened)));
      const reply = pickReply(spoken, opened.candidates);
      assert.ok(reply, name);
      assert.equal(reply.el.closest('[contenteditable], textarea, form'), null, name);
      const map = buildTextMap(reply.el);
      const sentences = mapSentences(spoken, map.text);
      assert.ok(sentences.length >= 1, name);
      let last = -1;
      for (const s of sentences) {
        const said = spoken.slice(s.start, s.end);
        assert.ok(s.pageStart > last, `${name}: ${said}`);
        assert.equal(map.text.slice(s.pageStart, s.pageEnd).replace(/\s+/g, ' '), said.replace(/\s+/g, ' '), name);
        last = s.pageStart;
      }
    }
  } finally {
    out.restore();
  }
});
