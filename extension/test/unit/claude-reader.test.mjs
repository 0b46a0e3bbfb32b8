import { test } from 'node:test';
import assert from 'node:assert/strict';
import { findSite } from '../../src/content/sites/registry.js';
import { createSitePage } from '../../src/content/sites/site-page.js';
import { dropClaudePreview } from '../../src/content/sites/claude.js';
import { fingerprint } from '../../src/content/text.js';
import { captureConsole } from '../support/page.mjs';
import { fixture, sitePage } from '../support/layout.mjs';

// deps: what the reader asks of other parts (createSitePage's options).
function open(html, deps = {}) {
  const page = sitePage('https://claude.ai/chat/one', html);
  const win = page.dom.window;
  return { doc: win.document, $: (id) => win.document.getElementById(id), reader: createSitePage({ window: win, site: findSite('claude.ai'), ...deps }) };
}

test('answers: only the markdown bodies, oldest first, never the screen-reader copy', () => {
  const { $, reader } = open(fixture('claude/answers.html'));
  const els = reader.getClaudeVerifiedAssistantElements(reader.site && $('m1').ownerDocument.querySelector('main'));
  assert.deepEqual(els.map((el) => el.id), ['body1', 'body2']);
  assert.deepEqual(reader.getTextCandidates().map((c) => c.text), [
    'A haiku is a short poem.\nIt has three lines.',
    'Soft rain on the roof\nthe kettle hums in the dark\nnobody is late',
  ]);
  // The whole answer element: screen-reader copy, timestamp and buttons are not text.
  assert.equal(reader.getClaudeAnswerText($('m1')), 'A haiku is a short poem.\nIt has three lines.');
});

test('answer text: preview lines and trailing times', () => {
  const cases = [
    ['preview repeating the answer start', '<div id="x"><p>Claude responded: Hello there.</p><p>Hello there. How are you?</p></div>', 'Hello there. How are you?'],
    ['preview that differs stays, without its label', '<div id="x"><p>Claude responded: Short summary</p><p>The long answer.</p></div>', 'Short summary\nThe long answer.'],
    ['trailing relative time without a body', '<div id="x"><p>Answer text.</p><p>5 minutes ago</p></div>', 'Answer text.'],
    ['a body keeps its last line', '<div id="x" class="prose"><p>Answer text.</p><p>just now</p></div>', 'Answer text.\njust now'],
    ['visually hidden and status nodes skipped', '<div id="x"><span class="visually-hidden">hidden copy</span><p>Shown.</p><div role="status">Saving</div></div>', 'Shown.'],
  ];
  for (const [name, html, want] of cases) {
    const { $, reader } = open(`<main>${html}</main>`);
    assert.equal(reader.getClaudeAnswerText($('x')), want, name);
  }
  assert.equal(dropClaudePreview('CLAUDE RESPONDED :   \nBody'), 'Body');
});

test('a page without answer markers: answers found above their action rows', () => {
  const { reader } = open(fixture('claude/action-rows.html'));
  assert.deepEqual(reader.getClaudeVerifiedAssistantElements(null).map((el) => el.id), ['ans1', 'ans2']);
  assert.deepEqual(reader.getTextCandidates().map((c) => c.text), ['Blue is a calm colour.', 'Green, like spring leaves.\nfresh\nbright']);
});

test('busy: a stop control in the composer zone only', () => {
  const out = captureConsole();
  try {
    const { $, reader } = open(fixture('claude/answers.html'));
    assert.equal(reader.getPromptBox().id, 'composer');
    assert.equal(reader.isSiteBusy(), false, 'player and sidebar stop buttons are elsewhere');
    $('composer-stop').hidden = false;
    assert.equal(reader.isSiteBusy(), true);
    $('composer-stop').setAttribute('aria-disabled', 'true');
    assert.equal(reader.isSiteBusy(), false, 'a disabled stop does not count');
    $('composer').remove();
    $('composer-shell').remove();
    assert.equal(reader.isSiteBusy(), true, 'no composer counts as busy');
    assert.deepEqual(out.lines.filter((l) => l.includes('generation blocker')), [
      '[AI Sayvo] Claude composer generation blocker: none',
      '[AI Sayvo] Claude composer generation blocker: stop response / ',
      '[AI Sayvo] Claude composer generation blocker: none',
    ]);
  } finally {
    out.restore();
  }
});

test('the composer of dictation wins when it is installed', () => {
  const { $, reader } = open(fixture('claude/answers.html'), { findPromptInput: () => null });
  assert.equal(reader.getPromptBox(), null);
  assert.equal($('composer').id, 'composer');
});

test('user-turn fingerprint: the newest visible user turn', () => {
  const { $, reader } = open(fixture('claude/answers.html'));
  assert.equal(reader.getClaudeUserTurnFingerprint(), fingerprint('Write one about rain.'));
  $('q2').style.display = 'none';
  assert.equal(reader.getClaudeUserTurnFingerprint(), fingerprint('What is a haiku?'));
});
