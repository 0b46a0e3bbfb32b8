import { test } from 'node:test';
import assert from 'node:assert/strict';
import { captureConsole } from '../support/page.mjs';
import { jsonResponse, voiceRig } from '../support/voice-rig.mjs';
import { EVENTS } from '../../src/content/core/events.js';
import { hfTemporary } from '../../src/content/sites/chatgpt.js';
import { createVoicePhase, VOICE_PHASE_ID } from '../../src/content/features/voice-phase.js';

const UTTERANCE = (rig) => [...rig.times(50, 'q'), ...rig.times(50, 'v'), ...rig.times(260, 'q')];
// DeepSeek's composer and send; the site shows the sent prompt as a user turn and empties the composer.
const SITE_PAGE = '<main><div id="thread"></div><form><textarea id="chat-input"></textarea>'
  + '<button type="button" id="send" aria-label="Send message">Send</button></form></main>';

function siteSends(rig) {
  const sends = [];
  rig.win.document.getElementById('send').addEventListener('click', () => {
    const box = rig.composer();
    sends.push(box.value.trim());
    const turn = rig.win.document.createElement('div');
    turn.setAttribute('data-testid', 'user-message');
    turn.textContent = box.value.trim();
    rig.win.document.getElementById('thread').append(turn);
    box.value = '';
  });
  return sends;
}

// A session placed straight into a phase, as the loop would have left it.
function placeSession(rig, fields) {
  const session = {
    single: false, autoSend: true, route: '/a/chat/s/one', phase: 'waiting', first: false, started: rig.clock.now(),
    users: [], sent: '', mismatch: 0, monitor: null, cancelled: false, idleDeadline: rig.clock.now() + 60000,
    voiced: 0, quiet: 0, heard: false, lead: [], ...fields,
  };
  rig.voiceSession.set(session);
  return session;
}

test('Voice Mode: listen, send once, speak the reply as its playback, listen again after it ends', async () => {
  const out = captureConsole();
  try {
    let status = { running: true, exit_code: null, playback_id: '42-7' };
    const rig = voiceRig({ body: SITE_PAGE, playbackStatus: () => status });
    const sends = siteSends(rig);
    // The phase line, as the page shows it after each repaint.
    const phaseLine = createVoicePhase({ window: rig.win, bus: rig.bus });
    phaseLine.start(rig.signal);
    const seen = [];
    rig.bus.on(EVENTS.voiceChanged, 'test', () => {
      const line = rig.win.document.getElementById(VOICE_PHASE_ID);
      const text = line ? line.textContent : null;
      if (seen.at(-1) !== text) seen.push(text);
    });
    rig.voiceMode.hfToggle();
    await rig.run(50);
    const session = rig.session();
    assert.equal(session.single, false);
    assert.equal(rig.indicator().textContent, 'Tovik Dictation: listening... Pause to send. Esc cancels.');
    await rig.speak(UTTERANCE(rig));
    await rig.run(2000, 50);
    assert.deepEqual(sends, ['hello world'], 'sent once');
    assert.equal(session.phase, 'waiting');
    assert.equal(session.accepted, true);
    assert.ok(rig.painted.includes('waiting for reply'));
    // Read-aloud hands the session its playback.
    session.phase = 'speaking';
    rig.voiceMode.hfPaint('reading aloud');
    rig.bus.emit(EVENTS.playbackStarted, { text: 'reply', handsFree: true, session, response: jsonResponse({ ok: true, playback_id: '42-7' }) });
    await rig.run(1000, 50);
    assert.equal(session.phase, 'speaking', 'still reading');
    assert.ok(rig.calls.filter((c) => c.url.endsWith('/playback-status')).every((c) => c.cache === 'no-store'));
    status = { running: false, exit_code: 0, playback_id: '42-7' };
    await rig.run(1000, 50);
    assert.equal(rig.session(), session);
    assert.equal(session.phase, 'listening');
    assert.equal(rig.dictation.state.recording, true, 'listening again');
    assert.equal(rig.nodes.length, 2);
    rig.bus.emit(EVENTS.stopAll, { reason: 'escape' });
    await rig.run(100);
    assert.equal(rig.session(), null);
    assert.equal(rig.dictation.state.recording, false);
    assert.ok(out.lines.includes('[AI Sayvo] Voice session ended: escape'));
    assert.equal(rig.uploads().length, 1, 'the cancelled recording is discarded');
    assert.deepEqual(seen, [
      'Voice Mode: listening', 'Voice Mode: transcribing what you said', 'Voice Mode: sending', 'Voice Mode: waiting for the reply',
      'Voice Mode: reading the reply aloud', 'Voice Mode: listening', null,
    ]);
    const line = () => rig.win.document.getElementById(VOICE_PHASE_ID);
    rig.voiceMode.hfToggle();
    await rig.run(50);
    // Read out by the page's one live region; the line itself is not a second one.
    assert.ok(line().textContent.includes('Voice Mode'));
    assert.equal(line().getAttribute('aria-live'), null);
    rig.stop();
    assert.equal(line(), null, 'gone with the script');
  } finally {
    out.restore();
  }
});

test('the playback wait ends the session on every failure', async () => {
  const cases = [
    [jsonResponse({}, 500), () => ({}), 'speech HTTP 500'],
    [jsonResponse({ ok: true }), () => ({}), 'missing playback acknowledgement'],
    [jsonResponse({ ok: true, playback_id: 'a' }), () => { throw new TypeError('Failed to fetch'); }, 'playback status unavailable'],
    [jsonResponse({ ok: true, playback_id: 'a' }), () => ({ running: true, playback_id: 'b' }), 'playback replaced or cancelled'],
    [jsonResponse({ ok: true, playback_id: 'a' }), () => ({ running: false, exit_code: 1, playback_id: 'a' }), 'playback did not complete normally'],
  ];
  for (const [response, playbackStatus, reason] of cases) {
    const out = captureConsole();
    try {
      const rig = voiceRig({ playbackStatus });
      const session = placeSession(rig, { phase: 'speaking' });
      rig.voiceMode.hfWaitForPlayback(session, response);
      await rig.run(1000, 50);
      assert.equal(rig.session(), null, reason);
      assert.ok(out.lines.includes(`[AI Sayvo] Voice session ended: ${reason}`), reason);
      assert.deepEqual(rig.messages, ['TOVIK_STOP_IF_ACTIVE_TAB'], 'the owned speech is stopped');
      assert.equal(rig.nodes.length, 0, 'never listens again');
    } finally {
      out.restore();
    }
  }
});

test('idle and phase limits', async () => {
  const out = captureConsole();
  try {
    // No speech: a continuous session ends 60 s after listening began, not before.
    const idle = voiceRig();
    idle.voiceMode.hfToggle();
    await idle.run(50);
    await idle.speak([...idle.times(15, 'v'), ...idle.times(100, 'q')]);
    await idle.run(58000, 500);
    assert.ok(idle.session(), 'still listening at 59 s');
    await idle.run(1500, 50);
    assert.equal(idle.session(), null);
    assert.ok(out.lines.includes('[AI Sayvo] Voice session ended: voice inactivity timeout'));
    assert.deepEqual(idle.uploads(), []);

    // Waiting for a reply: 2 minutes after the site last showed it was writing one.
    const waiting = voiceRig({ body: SITE_PAGE });
    siteSends(waiting);
    waiting.voiceMode.hfToggle();
    await waiting.run(50);
    await waiting.speak(UTTERANCE(waiting));
    await waiting.run(2000, 50);
    assert.equal(waiting.session().phase, 'waiting');
    let writing = true;
    waiting.page.isSiteBusy = () => writing;
    await waiting.run(300000, 1000);
    assert.ok(waiting.session(), 'a reply still being written keeps the wait');
    writing = false;
    await waiting.run(117000, 1000);
    assert.ok(waiting.session(), 'still waiting 117 s after the site stopped writing');
    await waiting.run(4000, 50);
    assert.equal(waiting.session(), null);
    assert.ok(out.lines.includes('[AI Sayvo] Voice session ended: reply wait timeout'));
    assert.equal(waiting.indicator().textContent, 'Voice Mode: no reply was seen within 2 minutes, so Voice Mode turned off.');
  } finally {
    out.restore();
  }
});

test('starting: Voice Mode refused, and says why, when the composer holds text or the site is generating; dictation is fine with a draft or while the site writes', async () => {
  const out = captureConsole();
  try {
    const drafted = voiceRig({ body: '<main><form><textarea id="chat-input">my draft</textarea></form></main>' });
    assert.equal(drafted.voiceMode.hfStart(false), null);
    assert.ok(out.lines.some((l) => l.startsWith('[AI Sayvo] Voice mode requires an idle composer.')));
    assert.equal(drafted.indicator().textContent, 'Voice Mode: the prompt box must be empty to start; send or clear it first.');
    assert.ok(drafted.voiceMode.hfStart(true), 'single-turn with a draft');

    const busy = voiceRig({
      url: 'https://chatgpt.com/c/one',
      body: '<main><form><textarea id="prompt-textarea"></textarea><button data-testid="stop-button">Stop</button></form></main>',
    });
    assert.equal(busy.voiceMode.hfStart(false), null);
    assert.equal(busy.session(), null);
    assert.deepEqual(busy.calls, [], 'nothing reached the helper');
    assert.equal(busy.indicator().textContent, 'Voice Mode: the site is still writing a reply; start when it has finished.');
    // A single-turn dictation sends nothing: the reply being written does not stop it.
    busy.dictation.toggleLocalDictation('button');
    await busy.run(50);
    assert.equal(busy.dictation.state.recording, true);
  } finally {
    out.restore();
  }
});

test("ChatGPT's new chat: the temporary route is adopted, the server route once the sent turn is there, else 5 s of grace", async () => {
  assert.equal(hfTemporary('/c/local-chatgpt%3Aabc'), true);
  assert.equal(hfTemporary('/c/LOCAL-ChatGPT:abc'), true);
  assert.equal(hfTemporary('/c/abc'), false);
  const out = captureConsole();
  try {
    const body = '<main><div id="thread"></div><form><textarea id="prompt-textarea"></textarea></form></main>';
    const found = voiceRig({ url: 'https://chatgpt.com/', body });
    const session = placeSession(found, { route: '/', first: true, sent: 'what is new', users: ['old'] });
    found.win.history.pushState({}, '', '/c/local-chatgpt:123');
    assert.equal(found.voiceMode.hfRouteOK(session), true);
    assert.equal(session.route, '/c/local-chatgpt:123');
    assert.equal(session.first, true);
    found.win.history.pushState({}, '', '/c/server-9');
    assert.equal(found.voiceMode.hfRouteOK(session), false, 'tolerated, not yet followed');
    assert.equal(found.session(), session);
    found.win.document.getElementById('thread').innerHTML = '<div data-chatgpt-search-unit-key="old:0:user">earlier</div>'
      + '<div data-chatgpt-search-unit-key="new:2:user">what is new</div>';
    assert.equal(found.voiceMode.hfRouteOK(session), true);
    assert.deepEqual([session.route, session.first, session.mismatch], ['/c/server-9', false, 0]);

    const missing = voiceRig({ url: 'https://chatgpt.com/', body });
    const lost = placeSession(missing, { route: '/', first: true, sent: 'what is new' });
    missing.win.history.pushState({}, '', '/c/server-9');
    assert.equal(missing.voiceMode.hfRouteOK(lost), false);
    missing.clock.advance(4900);
    assert.equal(missing.voiceMode.hfRouteOK(lost), false);
    assert.equal(missing.session(), lost, 'within the grace');
    missing.clock.advance(200);
    assert.equal(missing.voiceMode.hfRouteOK(lost), false);
    assert.equal(missing.session(), null);
    assert.ok(out.lines.includes('[AI Sayvo] Voice session ended: conversation changed'));

    // Not a first turn: any move ends the session at once.
    const other = voiceRig({ url: 'https://chatgpt.com/c/one', body });
    const settled = placeSession(other, { route: '/c/one' });
    other.win.history.pushState({}, '', '/c/two');
    assert.equal(other.voiceMode.hfRouteOK(settled), false);
    assert.equal(other.session(), null);
  } finally {
    out.restore();
  }
});

test('other sites: a blank new chat follows its new address once the sent turn is on the page', async () => {
  const out = captureConsole();
  try {
    const rig = voiceRig({ url: 'https://claude.ai/new', body: '<main><div id="thread"></div><form><textarea></textarea></form></main>' });
    const session = placeSession(rig, { route: '/new', first: true, sent: 'plan my week', dispatched: true, genericUsers: new Set() });
    rig.win.history.pushState({}, '', '/chat/abc');
    assert.equal(rig.voiceMode.hfRouteOK(session), false);
    rig.win.document.getElementById('thread').innerHTML = '<div data-testid="user-message">plan my week</div>';
    assert.equal(rig.voiceMode.hfRouteOK(session), true);
    assert.deepEqual([session.route, session.first], ['/chat/abc', false]);
  } finally {
    out.restore();
  }
});

test('an empty transcript in Voice Mode listens again with the same idle deadline', async () => {
  const out = captureConsole();
  try {
    const rig = voiceRig({ transcribe: () => jsonResponse({ ok: true, text: '  ' }) });
    rig.voiceMode.hfToggle();
    await rig.run(50);
    const deadline = rig.session().idleDeadline;
    await rig.speak(UTTERANCE(rig));
    await rig.run(400);
    assert.equal(rig.uploads().length, 1);
    assert.equal(rig.session().phase, 'listening');
    assert.equal(rig.session().idleDeadline, deadline);
    assert.equal(rig.nodes.length, 2);
  } finally {
    out.restore();
  }
});

test('the silence delay applies at once and is stored', () => {
  const stored = new Map([['tovik-hf-silence-ms', '700']]);
  const storage = { get: (k) => stored.get(k) ?? null, set: (k, v) => stored.set(k, v) };
  const rig = voiceRig({ storage });
  assert.equal(rig.voiceMode.getSilenceDelay(), 1000);
  assert.equal(rig.voiceMode.setSilenceDelay(3500), 3500);
  assert.equal(stored.get('tovik-hf-silence-ms'), '3500');
  assert.equal(rig.voiceMode.getSilenceDelay(), 3500);
});
