import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  createRepeat, FAILED_READ_NOTICE_MS, HINTS, NO_CARET_NOTICE, READ_FROM_HERE_CLASS, READING_POLL_MS,
} from '../../src/content/features/repeat.js';
import { createManualReadCandidates } from '../../src/content/features/repeat-candidates.js';
import {
  buildTextMap, candidateTokens, chooseToken, clickOffsetOf, getReadFromHereDomPosition, getReadFromHereStartWordBounds,
  pointScore,
} from '../../src/content/features/read-from-here-text.js';
import { createReadAloud } from '../../src/content/read-aloud/read-aloud.js';
import { createPageReader } from '../../src/content/connectors/start.js';
import { findSite } from '../../src/content/sites/registry.js';
import { createBus } from '../../src/content/core/bus.js';
import { EVENTS } from '../../src/content/core/events.js';
import { captureConsole } from '../support/page.mjs';
import { fixture, sitePage } from '../support/layout.mjs';

function open(url, html) {
  const win = sitePage(url, html).dom.window;
  const site = findSite(new URL(url).hostname);
  const page = createPageReader({ window: win, site });
  return { win, doc: win.document, site, page, candidates: createManualReadCandidates({ window: win, site, page }) };
}

test('the newest reply of each site, read from its fixture', () => {
  const cases = [
    ['https://chatgpt.com/c/abc', 'chatgpt/legacy.html', 'Version two adds streaming; version one does not.'],
    ['https://claude.ai/chat/abc', 'claude/answers.html', 'Soft rain on the roof\nthe kettle hums in the dark\nnobody is late'],
    ['https://chat.deepseek.com/a/chat/s/abc', 'deepseek/deepthink.html',
      'Plants capture light with chlorophyll.\nThey take in carbon dioxide and water.\nLight energy splits the water.\nSugar is built from the carbon.\nOxygen is released as a by-product.'],
    ['https://gemini.google.com/app/abc', 'gemini/transcript.html', 'Three plus three is six.'],
    ['https://grok.com/chat/abc', 'grok/stream.html', 'Sunny with a light breeze, twenty-one degrees at noon.\nRain is expected after dark.'],
  ];
  for (const [url, name, want] of cases) {
    const t = open(url, fixture(name));
    assert.equal(t.candidates.getLatestManualReadText(), want, name);
    const list = t.candidates.getManualReadCandidates();
    assert.ok(list.length >= 1, name);
    assert.ok(list.every((c, i) => i === 0 || list[i - 1].bottom <= c.bottom), `${name}: oldest first`);
  }
});

test("ChatGPT's current layout: only the last prompt's final answer, and only inside a conversation", () => {
  const t = open('https://chatgpt.com/c/abc', fixture('chatgpt/modern.html'));
  assert.equal(t.candidates.getLatestManualReadText(), '', 'the newest answer is not final yet');
  assert.deepEqual(t.candidates.getReadFromHereCandidates().map((c) => c.el.getAttribute('data-response-body')), ['resp-aaa']);
  t.doc.getElementById('a2').setAttribute('data-final-response', '');
  assert.equal(t.candidates.getLatestManualReadText(), 'Rome is');
  const start = open('https://chatgpt.com/', fixture('chatgpt/modern.html'));
  start.doc.getElementById('a2').setAttribute('data-final-response', '');
  assert.equal(start.candidates.getLatestManualReadText(), '', 'the start page is no conversation');
});

test('the remembered reply is replayed only on the exact address it was read on', () => {
  const empty = '<main><p>No replies yet.</p></main>';
  const cached = (url) => ({ text: 'The reply that was read.', url });
  const cases = [
    ['https://claude.ai/chat/one', cached('https://claude.ai/chat/one'), 'The reply that was read.'],
    ['https://claude.ai/chat/one', cached('https://claude.ai/chat/two'), ''],
    ['https://claude.ai/chat/one?x=1', cached('https://claude.ai/chat/one'), ''],
    ['https://claude.ai/', cached('https://claude.ai/'), ''],
    ['https://claude.ai/chat/one', { text: 'Thinking...', url: 'https://claude.ai/chat/one' }, ''],
  ];
  for (const [url, cache, want] of cases) {
    assert.equal(open(url, empty).candidates.getLatestManualReadText(cache), want, `${url} / ${cache.url}`);
  }
  // A reply on the page wins over the cache.
  assert.equal(open('https://claude.ai/chat/abc', fixture('claude/answers.html')).candidates
    .getLatestManualReadText(cached('https://claude.ai/chat/abc')), 'Soft rain on the roof\nthe kettle hums in the dark\nnobody is late');
});

test('the candidate at a node: the innermost one, else the shorter text', () => {
  const t = open('https://claude.ai/chat/abc', '<main><div id="outer"><div id="inner"><p id="p">words</p></div></div><div id="side"><p id="q">x</p></div></main>');
  const $ = (id) => t.doc.getElementById(id);
  const list = [
    { el: $('outer'), text: 'short' },
    { el: $('inner'), text: 'a much longer text than the outer one' },
    { el: $('side'), text: 'side text that is long' },
    { el: $('side'), text: 'side' },
  ];
  assert.equal(t.candidates.findReadFromHereCandidate($('p').firstChild, list).el, $('inner'));
  assert.equal(t.candidates.findReadFromHereCandidate($('q'), list).text, 'side');
  assert.equal(t.candidates.findReadFromHereCandidate(t.doc.body, list), null);
});

test('word choice: the pointer stays on its visual line', () => {
  assert.equal(pointScore({ left: 10, right: 20, top: 10, bottom: 20 }, 15, 15), 0);
  assert.equal(pointScore({ left: 10, right: 20, top: 10, bottom: 20 }, 25, 22), 25 + 16 * 4);
  const line1End = { start: 0, end: 4 };
  const line2Start = { start: 5, end: 9 };
  const rects = new Map([[line1End, [{ left: 400, right: 450, top: 0, bottom: 20 }]], [line2Start, [{ left: 0, right: 40, top: 24, bottom: 44 }]]]);
  const cases = [
    // In the white space at the end of line 1: the word on that line, though the next line is nearer in a plain distance.
    [[line2Start, line1End], 480, 21, line1End],
    [[line1End, line2Start], 60, 30, line2Start],
    // A tie keeps the earlier token; no boxes or no pointer: the first.
    [[line1End, { start: 0, end: 4 }], 420, 10, line1End],
    [[line2Start, line1End], undefined, undefined, line2Start],
  ];
  for (const [tokens, x, y, want] of cases) assert.equal(chooseToken(tokens, (tk) => rects.get(tk) || [], x, y), want, `${x},${y}`);
  assert.equal(chooseToken([line1End], () => [], 1, 1), line1End);
});

test('tokens around an offset, in order of preference, without repeats', () => {
  const text = 'alpha  beta gamma';
  const words = (offset) => candidateTokens(text, offset).map((t) => text.slice(t.start, t.end));
  assert.deepEqual(words(8), ['beta']);
  assert.deepEqual(words(7), ['beta', 'alpha']);
  assert.deepEqual(words(5), ['alpha', 'beta']);
  assert.deepEqual(words(6), ['beta', 'alpha']);
  assert.deepEqual(words(0), ['alpha']);
  assert.deepEqual(words(17), ['gamma']);
  assert.deepEqual(candidateTokens('   ', 1), []);
});

test('the text map: block edges are word breaks, offsets map back to text nodes', () => {
  const t = open('https://claude.ai/chat/abc', '<main><div id="r"><p>One <b>bold</b>word.</p><ul><li>first item</li><li>second</li></ul><p></p></div><div id="e"></div></main>');
  const root = t.doc.getElementById('r');
  const map = buildTextMap(root);
  assert.equal(map.text, 'One boldword.\nfirst item\nsecond\n');
  const second = t.doc.querySelectorAll('li')[1].firstChild;
  assert.equal(clickOffsetOf(map, { node: second, offset: 2 }), map.text.indexOf('second') + 2);
  assert.equal(clickOffsetOf(map, { node: t.doc.querySelector('ul'), offset: 1 }), map.text.indexOf('second'));
  const at = (offset) => {
    const p = getReadFromHereDomPosition(root, offset);
    return p && [p.node.data, p.offset];
  };
  assert.deepEqual(at(0), ['One ', 0]);
  assert.deepEqual(at(4), ['One ', 4], 'a boundary maps to the end of the earlier node');
  assert.deepEqual(at(13), ['word.', 5]);
  assert.deepEqual(at(14), ['first item', 0], 'after an added break: the next node');
  assert.deepEqual(at(500), ['second', 6]);
  assert.equal(getReadFromHereDomPosition(t.doc.getElementById('e'), 0), null);
});

test('the start word and the text from it, on a fixture whose paragraphs have no white space between them', () => {
  const t = open('https://claude.ai/chat/abc', fixture('claude/answers.html'));
  const repeat = createRepeat({ window: t.win, site: t.site, page: t.page, client: {}, readAloud: {}, bus: createBus(), candidates: t.candidates });
  const body = t.doc.getElementById('body2');
  const candidate = t.candidates.findReadFromHereCandidate(body.children[1].firstChild);
  assert.ok(candidate);
  const kettle = body.children[1].firstChild;
  const cases = [
    // caret (node, offset), the text read
    [[kettle, 6], 'kettle hums in the dark\nnobody is late'],
    [[kettle, 4], 'kettle hums in the dark\nnobody is late'],
    [[kettle, 3], 'the kettle hums in the dark\nnobody is late'],
    [[body.children[0].firstChild, 20], 'roof\nthe kettle hums in the dark\nnobody is late'],
    [[body, 2], 'nobody is late'],
  ];
  for (const [[node, offset], want] of cases) {
    const caret = { node, offset };
    const bounds = getReadFromHereStartWordBounds(candidate, caret);
    assert.equal(repeat.extractReadFromHereText(candidate, caret, bounds), want, `${node.nodeName} ${offset}`);
  }
  assert.equal(getReadFromHereStartWordBounds(candidate, { node: t.doc.getElementById('q1'), offset: 0 }), null, 'outside the reply');
});

// A Repeat feature on a fixture with the real read-aloud; the helper is postSpeech.
function feature({
  url = 'https://claude.ai/chat/abc', html = fixture('claude/answers.html'), postSpeech = async () => ({ ok: true, status: 200 }),
  playbackStatus = () => ({ running: false, exit_code: 0 }),
} = {}) {
  const t = open(url, html);
  const timers = [];
  t.win.setTimeout = (fn, ms) => {
    timers.push({ fn, ms, cleared: false });
    return timers.length;
  };
  t.win.clearTimeout = (id) => {
    if (timers[id - 1]) timers[id - 1].cleared = true;
  };
  const bus = createBus();
  const events = [];
  for (const name of [EVENTS.readNotice, EVENTS.readFromHere]) bus.on(name, 'test', (p) => events.push([name, p]));
  const stops = [];
  const spoken = [];
  const client = {
    isBridgeTabBackgrounded: () => false,
    stopVoice: async (reason) => {
      stops.push(reason);
    },
    postSpeech: (body) => {
      spoken.push(body.text);
      return postSpeech(body);
    },
    helperFetch: async (url) => {
      assert.match(url, /\/playback-status$/);
      const body = playbackStatus();
      if (!body) throw new TypeError('Failed to fetch');
      return { ok: true, status: 200, json: async () => body };
    },
  };
  const readAloud = createReadAloud({ window: t.win, client, site: t.site, bus });
  const repeat = createRepeat({ window: t.win, site: t.site, page: t.page, client, readAloud, bus });
  const controller = new t.win.AbortController();
  repeat.start(controller.signal);
  const pending = () => timers.filter((x) => !x.cleared);
  return { ...t, bus, events, stops, spoken, readAloud, repeat, timers, pending };
}

async function quietly(fn) {
  const out = captureConsole();
  try {
    return await fn();
  } finally {
    out.restore();
  }
}

test('Repeat reads the newest reply and keeps the reading look while the helper plays it', async () => {
  // The helper's status, poll by poll: this read playing twice, then done.
  const statuses = [{ running: true, playback_id: 'p7' }, { running: true, playback_id: 'p7' }, { running: false, playback_id: 'p7', exit_code: 0 }];
  const t = feature({ playbackStatus: () => statuses.shift() });
  const outcome = await quietly(() => t.repeat.readLastResponseAloud());
  assert.deepEqual(outcome, { ok: true });
  const want = 'Soft rain on the roof\nthe kettle hums in the dark\nnobody is late';
  assert.deepEqual(t.spoken, [want]);
  const poll = async () => {
    const [next] = t.pending();
    assert.equal(next.ms, READING_POLL_MS);
    next.cleared = true;
    await next.fn();
  };
  for (let i = 0; i < 2; i += 1) {
    assert.equal(t.readAloud.isManualReadbackActive(), true, `still reading at poll ${i + 1}`);
    await poll();
  }
  await poll();
  assert.equal(t.readAloud.isManualReadbackActive(), false, 'the helper finished');
  assert.deepEqual(t.pending(), []);

  // Another playback replaced it, or the helper cannot say: the look ends.
  for (const next of [{ running: true, playback_id: 'other' }, null]) {
    const seq = [{ running: true, playback_id: 'p1' }, next];
    const u = feature({ playbackStatus: () => seq.shift() });
    await quietly(() => u.repeat.readLastResponseAloud());
    for (const step of [0, 1]) {
      const [timer] = u.pending();
      timer.cleared = true;
      await timer.fn();
      assert.equal(u.readAloud.isManualReadbackActive(), step === 0, `step ${step}`);
    }
  }

  // A move to another conversation ends the look at once.
  const moved = feature({ playbackStatus: () => ({ running: true, playback_id: 'p2' }) });
  await quietly(() => moved.repeat.readLastResponseAloud());
  moved.bus.emit(EVENTS.conversationChanged, { from: '/chat/abc', to: '/chat/def' });
  assert.equal(moved.readAloud.isManualReadbackActive(), false);
  assert.deepEqual(moved.pending(), []);
});

test('a read the helper never took ends the reading look at once and says why', async () => {
  const cases = [
    [async () => {
      throw new TypeError('Failed to fetch');
    }, 'AI Sayvo app not reachable'],
    [async () => ({ ok: false, status: 500 }), 'AI Sayvo app answered HTTP 500'],
  ];
  for (const [postSpeech, reason] of cases) {
    const t = feature({ postSpeech });
    const outcome = await quietly(() => t.repeat.readLastResponseAloud());
    assert.deepEqual(outcome, { ok: false, reason });
    assert.equal(t.readAloud.isManualReadbackActive(), false, 'automatic read-aloud is not held back');
    assert.deepEqual(t.pending(), [], 'no reading look to run out');
    assert.deepEqual(t.events, [[EVENTS.readNotice, { label: '!', title: `Repeat options - could not read aloud: ${reason}`, ms: FAILED_READ_NOTICE_MS }]]);
  }
});

test('a stop while the request is on its way leaves no reading look behind', async () => {
  let answer;
  const t = feature({ postSpeech: () => new Promise((resolve) => { answer = resolve; }) });
  const reading = quietly(() => t.repeat.readLastResponseAloud());
  await new Promise((r) => setImmediate(r));
  assert.equal(t.readAloud.isManualReadbackActive(), true);
  t.readAloud.markManualReadStopped();
  answer({ ok: true, status: 200 });
  await reading;
  assert.equal(t.readAloud.isManualReadbackActive(), false);
  assert.deepEqual(t.pending(), []);
});

test('nothing to read: "!" for 1.1 s and no request', async () => {
  const t = feature({ html: '<main><p>Nothing here.</p></main>' });
  assert.equal(await t.repeat.readLastResponseAloud(), null);
  assert.deepEqual(t.spoken, []);
  assert.deepEqual(t.events, [[EVENTS.readNotice, { label: '!', title: '', ms: 1100 }]]);
  assert.equal(t.repeat.beginReadFromHereMode(), false);
  assert.equal(t.doc.documentElement.classList.contains(READ_FROM_HERE_CLASS), false);
});

function clickAt(t, target, caret) {
  t.doc.caretPositionFromPoint = () => (caret ? { offsetNode: caret.node, offset: caret.offset } : null);
  const event = new t.win.MouseEvent('click', { bubbles: true, cancelable: true, clientX: 5, clientY: 5 });
  target.dispatchEvent(event);
  return event;
}

test('Re-read from here: pointing mode, swallowed clicks, the fragment read without replacing the cached reply', async () => {
  const t = feature();
  await quietly(() => t.readAloud.speakText('Soft rain on the roof\nthe kettle hums in the dark\nnobody is late'));
  const seen = [];
  t.doc.addEventListener('click', () => seen.push('click'));
  t.events.length = 0;
  assert.equal(await quietly(() => t.repeat.beginReadFromHereMode()), true);
  assert.equal(t.doc.documentElement.classList.contains(READ_FROM_HERE_CLASS), true);
  assert.deepEqual(t.stops, ['re-read from here selection']);
  assert.deepEqual(t.events.at(-1), [EVENTS.readFromHere, { active: true, hint: HINTS.active }]);

  // Outside every reply: swallowed, the mode stays.
  const outside = clickAt(t, t.doc.getElementById('q1'), { node: t.doc.getElementById('q1').firstChild.firstChild, offset: 2 });
  assert.equal(outside.defaultPrevented, true);
  assert.deepEqual(seen, []);
  assert.deepEqual(t.events.at(-1), [EVENTS.readFromHere, { active: true, hint: HINTS.outside }]);
  assert.equal(t.repeat.isReadFromHereActive(), true);

  const kettle = t.doc.getElementById('body2').children[1].firstChild;
  const spokenBefore = t.spoken.length;
  await quietly(async () => {
    clickAt(t, kettle.parentElement, { node: kettle, offset: 6 });
    for (let i = 0; i < 5; i += 1) await new Promise((r) => setImmediate(r));
  });
  assert.deepEqual(seen, []);
  assert.deepEqual(t.spoken.slice(spokenBefore), ['kettle hums in the dark\nnobody is late']);
  assert.deepEqual(t.stops.slice(-1), ['re-read from here']);
  assert.equal(t.repeat.isReadFromHereActive(), false);
  assert.deepEqual(t.events.at(-1), [EVENTS.readFromHere, { active: false, hint: '' }]);
  assert.equal(t.readAloud.isManualReadbackActive(), true);
  assert.equal(t.readAloud.getLastReadableText(), 'Soft rain on the roof\nthe kettle hums in the dark\nnobody is late');

  // Afterwards the page has its clicks again.
  clickAt(t, kettle.parentElement, { node: kettle, offset: 6 });
  assert.deepEqual(seen, ['click']);
});

test('Re-read from here: the control keeps its own clicks, Esc and the control end the mode', async () => {
  const t = feature();
  const control = t.doc.createElement('div');
  control.id = 'tovik-local-voice-control';
  const button = t.doc.createElement('button');
  control.append(button);
  t.doc.documentElement.append(control);
  await quietly(() => t.repeat.beginReadFromHereMode());
  assert.equal(clickAt(t, button, null).defaultPrevented, false);
  const lines = await quietly(async () => {
    const out = captureConsole();
    t.bus.emit(EVENTS.stopAll, { reason: 'escape' });
    t.repeat.cancelReadFromHereMode('escape');
    out.restore();
    return out.lines;
  });
  assert.deepEqual(lines, ['[AI Sayvo] Re-read from here cancelled: escape']);
  assert.equal(t.doc.documentElement.classList.contains(READ_FROM_HERE_CLASS), false);
  assert.equal(clickAt(t, t.doc.getElementById('q1'), null).defaultPrevented, false);
});

test("the Repeat button follows the manual-read state, its notices and the read-from-here hint", async () => {
  const { createFloatingControl, IDS } = await import('../../src/content/features/floating-control.js');
  const t = open('https://claude.ai/chat/abc', '<main><p>page</p></main>');
  const timers = [];
  t.win.setTimeout = (fn, ms) => timers.push({ fn, ms });
  t.win.clearTimeout = () => {};
  const bus = createBus();
  let active = false;
  const readAloud = { isManualReadbackActive: () => active, markManualReadStopped() {} };
  const control = createFloatingControl({ window: t.win, bus, client: { stopVoice() {} }, readAloud, voiceMode: null });
  await quietly(() => control.installLocalDictationButton(new t.win.AbortController().signal));
  const $ = (id) => t.doc.getElementById(id);
  const look = () => [$(IDS.repeat).textContent, $(IDS.repeat).getAttribute('title'), $(IDS.repeat).getAttribute('data-reading')];
  assert.deepEqual(look(), ['↻', 'Repeat options', 'false']);
  active = true;
  bus.emit(EVENTS.manualReadChanged, { active: true, stopped: false });
  assert.deepEqual(look(), ['↻', 'Repeat options - read-aloud active', 'true']);
  bus.emit(EVENTS.readNotice, { label: '!', title: 'Repeat options - could not read aloud: AI Sayvo app not reachable', ms: 4000 });
  assert.deepEqual(look(), ['!', 'Repeat options - could not read aloud: AI Sayvo app not reachable', 'true']);
  active = false;
  bus.emit(EVENTS.manualReadChanged, { active: false, stopped: true });
  assert.equal(look()[0], '!', 'the notice stays for its time');
  assert.equal(timers.at(-1).ms, 4000);
  timers.at(-1).fn();
  assert.deepEqual(look(), ['↻', 'Repeat options', 'false']);

  control.openReadMenu();
  bus.emit(EVENTS.readFromHere, { active: true, hint: HINTS.active });
  assert.equal($(IDS.menu).style.display, 'none', 'pointing closes the menu');
  assert.equal($(IDS.hint).style.display, 'block');
  assert.equal($(IDS.hint).textContent, HINTS.active);
  bus.emit(EVENTS.readFromHere, { active: false, hint: '' });
  assert.equal($(IDS.hint).style.display, 'none');
});

test('Re-read from here from the keyboard: the caret or the selection in a reply, else a notice that says how', async () => {
  const t = feature();
  const kettle = t.doc.getElementById('body2').children[1].firstChild;
  const select = (node, start, end = start) => {
    const range = t.doc.createRange();
    range.setStart(node, start);
    range.setEnd(node, end);
    t.win.getSelection().removeAllRanges();
    t.win.getSelection().addRange(range);
  };
  const cases = [
    // where, what is spoken (nothing: the notice)
    [() => select(kettle, 6), 'kettle hums in the dark\nnobody is late'],
    [() => select(kettle, 13, 17), 'hums in the dark\nnobody is late'],
    [() => select(t.doc.getElementById('q1').firstChild.firstChild, 2), null],
    [() => t.win.getSelection().removeAllRanges(), null],
  ];
  for (const [where, want] of cases) {
    where();
    const before = t.spoken.length;
    t.events.length = 0;
    await quietly(async () => {
      await t.repeat.readFromHereAtSelection();
    });
    if (want) {
      assert.deepEqual(t.spoken.slice(before), [want]);
      assert.equal(t.readAloud.isManualReadbackActive(), true);
    } else {
      assert.deepEqual(t.spoken.slice(before), []);
      assert.deepEqual(t.events.at(-1), [EVENTS.readNotice, { label: '!', title: NO_CARET_NOTICE, ms: FAILED_READ_NOTICE_MS }]);
    }
  }
});
