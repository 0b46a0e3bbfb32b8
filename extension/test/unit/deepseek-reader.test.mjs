import { test } from 'node:test';
import assert from 'node:assert/strict';
import { findSite } from '../../src/content/sites/registry.js';
import { createSitePage } from '../../src/content/sites/site-page.js';
import {
  cleanDeepSeekAssistantText, getDeepSeekFinalTextFromMessage, isDeepSeekReasoningText, isDeepSeekThoughtNode,
} from '../../src/content/sites/deepseek.js';
import { fixture, sitePage } from '../support/layout.mjs';

// deps: what the reader asks of other parts (createSitePage's options).
function open(html, deps = {}) {
  const page = sitePage('https://chat.deepseek.com/a/chat/s/abc', html);
  const win = page.dom.window;
  return { doc: win.document, $: (id) => win.document.getElementById(id), reader: createSitePage({ window: win, site: findSite('chat.deepseek.com'), ...deps }) };
}

const ANSWER = ['Plants capture light with chlorophyll.', 'They take in carbon dioxide and water.', 'Light energy splits the water.',
  'Sugar is built from the carbon.', 'Oxygen is released as a by-product.'].join('\n');

test('reasoning markers', () => {
  const cases = [
    ['Thought for 12 seconds\nThe user wants a list.', true], ['Copy\n  thought  for 3s', true], ['DeepThink:', true], ['Analysis', true], ['Reasoning：', true],
    ["Analyze the user's request", true], ['Analyse the user query first', true], ['Determine the goal', true],
    ['Persona / tone: friendly', true], ['Persona and response strategy', true], ['Craft the reply', true],
    ['Target audience: students', true], ['a\nb\nc\nd\ne\nInitial brainstorming', true],
    ['a\nb\nc\nd\ne\nf\nInitial brainstorming', false], ['Analysis of the data shows growth.', false],
    ['Target audience matters.', false], ['', false],
  ];
  for (const [text, want] of cases) assert.equal(isDeepSeekReasoningText(text), want, text);
  assert.equal(cleanDeepSeekAssistantText('Copy\nFinal polish: done'), '');
  assert.equal(cleanDeepSeekAssistantText('Copy\nA real answer.'), 'A real answer.');
});

test('one full answer per message, never the thinking block or a lone paragraph', () => {
  const { $, reader } = open(fixture('deepseek/deepthink.html'));
  assert.equal(getDeepSeekFinalTextFromMessage($('m1')), ANSWER);
  assert.equal(isDeepSeekThoughtNode($('m1').querySelector('.ds-think-content p')), true);
  assert.equal(isDeepSeekThoughtNode($('answer1')), false);
  const candidates = reader.getTextCandidates();
  assert.deepEqual(candidates.map((c) => c.el.id), ['m1'], 'user and reasoning-only messages drop out');
  assert.equal(candidates[0].text, ANSWER);
});

test('paragraph fallback and the older page layout', () => {
  const paragraphs = open(`<main><div class="ds-message" id="m"><p class="ds-markdown-paragraph">One.</p>
    <p class="ds-markdown-paragraph">Two.</p></div></main>`);
  assert.equal(getDeepSeekFinalTextFromMessage(paragraphs.$('m')), 'One.\nTwo.');
  const older = open(`<main><div data-role="user">Hi</div><div data-role="assistant" id="a"><div class="ds-markdown">Hello, how can I help?</div></div></main>`);
  assert.deepEqual(older.reader.getTextCandidates().map((c) => c.el.id), ['a']);
});

test('busy: a stop button counts even hidden outside Voice Mode', () => {
  const { $, reader } = open(fixture('deepseek/deepthink.html'));
  assert.equal(reader.isSiteBusy(), true, 'hidden Stop generating');
  const voice = open(fixture('deepseek/deepthink.html'), { voiceSession: { isAsking: () => true } });
  assert.equal(voice.reader.isSiteBusy(), false, 'Voice Mode skips hidden buttons');
  $('hidden-stop').remove();
  assert.equal(reader.isSiteBusy(), false);
  assert.equal(reader.getPromptBox().id, 'chat-input');
});
