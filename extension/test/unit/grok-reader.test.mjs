import { test } from 'node:test';
import assert from 'node:assert/strict';
import { findSite } from '../../src/content/sites/registry.js';
import { createSitePage } from '../../src/content/sites/site-page.js';
import { cleanGrokAssistantText, createGrokReader } from '../../src/content/sites/grok.js';
import { fingerprint } from '../../src/content/text.js';
import { fixture, sitePage } from '../support/layout.mjs';

function open(html, host = 'grok.com') {
  const page = sitePage(`https://${host}/chat/abc`, html);
  const win = page.dom.window;
  return { doc: win.document, $: (id) => win.document.getElementById(id), reader: createSitePage({ window: win, site: findSite(host) }) };
}

test('human turns: explicit markers, roles, then the surface background', () => {
  const { doc, $, reader } = open(fixture('grok/stream.html'));
  const cases = [
    ['user1', true], ['bubble1', false], ['md1', false], ['marked-you', true], ['stream2', false],
  ];
  for (const [id, want] of cases) assert.equal(reader.isGrokHumanMessageElement($(id)), want, id);
  const roleUser = doc.createElement('div');
  roleUser.setAttribute('data-author', 'Human');
  assert.equal(reader.isGrokHumanMessageElement(roleUser), true);
  // Another site's page has no Grok reader; Grok's own reader answers false there too.
  const other = open(fixture('grok/stream.html'), 'claude.ai');
  other.reader = createGrokReader({ window: other.doc.defaultView, site: findSite('claude.ai') });
  assert.equal(other.reader.isGrokHumanMessageElement(other.$('user1')), false, 'never on other sites');
});

test('progress cards', () => {
  const { reader } = open('<main></main>');
  const cases = [
    ['Searching the web · 12s', true], ['Browsing\n8 results', true], ['Thinking 1m >', true],
    ['Researching\nSearched X', true], ['Some intro\nSearching sources\n12 results\nAnalyzing pages', true],
    ['Thinking about your question, cats are great.\nThey sleep a lot.', false],
    ['The searching party found 3 results.', false], ['Searching', false],
  ];
  for (const [text, want] of cases) assert.equal(reader.isGrokProgressOnlyText(text), want, text);
  assert.equal(createGrokReader({ window: open('<main></main>', 'claude.ai').doc.defaultView, site: findSite('claude.ai') }).isGrokProgressOnlyText('Searching the web · 12s'), false);
});

test('answers: bodies over wrappers, no user turns, no progress cards', () => {
  const { reader } = open(fixture('grok/stream.html'));
  const candidates = reader.getTextCandidates();
  assert.deepEqual(candidates.map((c) => c.el.id), ['md1', 'stream2']);
  assert.deepEqual(candidates.map((c) => c.text), [
    'Why did the cat sit on the computer?\nTo keep an eye on the mouse.',
    'Sunny with a light breeze, twenty-one degrees at noon.\nRain is expected after dark.',
  ]);
  assert.ok(candidates[0].order < candidates[1].order);
  assert.equal(cleanGrokAssistantText('Answer.\nGrok can make mistakes\nSearching\n\n\nMore.'), 'Answer.\nMore.');
});

test('newest user turn fingerprint and the prompt box', () => {
  const { $, reader } = open(fixture('grok/stream.html'));
  assert.equal(reader.getLatestGrokUserTurnFingerprint(), fingerprint("Search for today's weather."));
  $('user2').remove();
  assert.equal(reader.getLatestGrokUserTurnFingerprint(), fingerprint('Tell me a joke about cats.'));
  assert.equal(reader.getPromptBox().id, 'ask');
});
