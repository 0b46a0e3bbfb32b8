// Read-along's page side: the sentence highlighted follows the offsets /playback-status
// reports for this page's utterance only, polls stop when the reading ends, and nothing
// stays highlighted after a stop.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { JSDOM } from 'jsdom';
import { createBus } from '../../src/content/core/bus.js';
import { EVENTS } from '../../src/content/core/events.js';
import { createReadAlong, READ_ALONG_HIGHLIGHT, READ_ALONG_POLL_MS } from '../../src/content/features/read-along.js';
import { fakeClock } from '../support/clock.mjs';
import { captureConsole } from '../support/page.mjs';

const SPOKEN = 'First sentence here. Second one follows.\nThird line.';

function rig(statuses) {
  const dom = new JSDOM('<main><div id="reply"><p>First sentence here. Second one follows.</p><p>Third line.</p></div>'
    + '<textarea id="composer">First sentence here.</textarea></main>');
  const doc = dom.window.document;
  const clock = fakeClock();
  const highlights = new Map();
  const win = {
    document: doc,
    setTimeout: clock.setTimeout,
    clearTimeout: clock.clearTimeout,
    CSS: { highlights },
    Highlight: class { constructor(...ranges) { this.ranges = ranges; } },
    getSelection: () => null,
  };
  const bus = createBus();
  const polls = [];
  const helperFetch = async (url) => {
    polls.push(url);
    const status = statuses.shift();
    return { ok: true, json: async () => status };
  };
  const repeat = {
    candidates: { getReadFromHereCandidates: () => [{ el: doc.getElementById('reply'), text: SPOKEN }] },
    isReadFromHereActive: () => false,
  };
  const readAlong = createReadAlong({ window: win, bus, repeat, helperFetch });
  const controller = new dom.window.AbortController();
  readAlong.start(controller.signal);
  const shown = () => {
    const h = highlights.get(READ_ALONG_HIGHLIGHT);
    return h ? h.ranges.map((r) => r.toString()).join('|') : null;
  };
  const tick = async () => {
    clock.advance(READ_ALONG_POLL_MS);
    for (let i = 0; i < 5; i += 1) await new Promise((resolve) => { setImmediate(resolve); });
  };
  return { bus, shown, tick, polls, readAlong, clock };
}

const status = (utterance, offset, running = true) => ({
  playback_id: '1-2', running, exit_code: running ? null : 0, utterance_id: utterance, offset,
});

test('the reported sentence of this utterance is highlighted; another utterance\'s report is not applied', async () => {
  const out = captureConsole();
  try {
    const second = SPOKEN.indexOf('Second');
    const t = rig([
      status('u1', null),
      status('u1', second + 3),
      status('u2', SPOKEN.indexOf('Third')), // a newer utterance (another tab's) took the voice
    ]);
    t.bus.emit(EVENTS.playbackStarted, { text: SPOKEN, handsFree: false, utteranceId: 'u1' });
    assert.equal(t.shown(), null, 'nothing before the helper confirms the utterance');
    await t.tick();
    assert.equal(t.shown(), 'First sentence here.');
    assert.equal(t.readAlong.offsetFor(SPOKEN), null);
    await t.tick();
    assert.equal(t.shown(), 'Second one follows.');
    assert.equal(t.readAlong.offsetFor(SPOKEN), second + 3);
    await t.tick();
    assert.equal(t.shown(), null, 'the newer utterance\'s offset is not applied: the highlight ends');
    assert.equal(t.readAlong.offsetFor(SPOKEN), null);
    assert.deepEqual(t.clock.pending(), [], 'and the polling');
    assert.equal(t.polls.length, 3);
  } finally {
    out.restore();
  }
});

test('an older helper (no utterance id) shows nothing; the end of the reading and a stop remove the highlight and the polling', async () => {
  const out = captureConsole();
  try {
    const older = rig([{ playback_id: '1-2', running: true, exit_code: null }]);
    older.bus.emit(EVENTS.playbackStarted, { text: SPOKEN, handsFree: false, utteranceId: 'u1' });
    await older.tick();
    assert.equal(older.shown(), null);
    assert.deepEqual(older.clock.pending(), []);

    const ended = rig([status('u1', SPOKEN.indexOf('Third')), status('u1', SPOKEN.length, false)]);
    ended.bus.emit(EVENTS.playbackStarted, { text: SPOKEN, handsFree: false, utteranceId: 'u1' });
    await ended.tick();
    assert.equal(ended.shown(), 'Third line.');
    await ended.tick();
    assert.equal(ended.shown(), null);
    assert.deepEqual(ended.clock.pending(), []);

    const stopped = rig([status('u1', null)]);
    stopped.bus.emit(EVENTS.playbackStarted, { text: SPOKEN, handsFree: false, utteranceId: 'u1' });
    await stopped.tick();
    assert.equal(stopped.shown(), 'First sentence here.');
    stopped.bus.emit(EVENTS.stopAll, { reason: 'stop' });
    assert.equal(stopped.shown(), null);
    assert.deepEqual(stopped.clock.pending(), []);
    // Voice Mode's replies and utterances without an id are not followed.
    stopped.bus.emit(EVENTS.playbackStarted, { text: SPOKEN, handsFree: true, utteranceId: 'u2' });
    stopped.bus.emit(EVENTS.playbackStarted, { text: SPOKEN, handsFree: false });
    assert.equal(stopped.shown(), null);
    assert.equal(stopped.polls.length, 1);
  } finally {
    out.restore();
  }
});
