// Heard speech is never thrown away unless the user cancels it, and every ending is said:
// each ending of a single-turn dictation (the draft "Note:" in the prompt box, speech
// already heard) in each phase of its words' way to the prompt box, with the outcome and
// the text the indicator shows.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { captureConsole } from '../support/page.mjs';
import { jsonResponse, voiceRig } from '../support/voice-rig.mjs';
import { describeEnding } from '../../src/content/features/voice-endings.js';

const DRAFT_PAGE = '<main><form><textarea id="chat-input">Note:</textarea></form></main>';
const WORDS = 'hello world';

// The helper as the case needs it: answering, holding the upload (it is transcribing),
// holding the answer's body, not answering, or out of reach because the extension is gone.
function scriptedHelper(rig) {
  const h = { mode: 'up', held: [] };
  const answer = () => jsonResponse({ ok: true, text: WORDS });
  h.transcribe = (call) => {
    if (h.mode === 'down') throw new TypeError('Failed to fetch');
    if (h.mode === 'gone') throw new Error('Extension context invalidated.');
    if (h.mode === 'up') return answer();
    return new Promise((resolve, reject) => {
      const hold = { kind: h.mode, resolve, reject };
      h.held.push(hold);
      call.signal.addEventListener('abort', () => reject(call.signal.reason));
    });
  };
  h.answer = () => {
    h.mode = 'up';
    for (const hold of h.held.splice(0)) {
      if (hold.kind === 'hold-upload') hold.resolve(answer());
      // The answer arrived; its body is read once the case lets it.
      else hold.resolve({ status: 200, ok: true, json: () => new Promise((r) => { h.body = () => r({ ok: true, text: WORDS }); }) });
    }
  };
  h.fail = (mode, err) => {
    h.mode = mode;
    for (const hold of h.held.splice(0)) hold.reject(err);
  };
  h.rig = rig;
  return h;
}

async function record(rig) {
  rig.dictation.toggleLocalDictation('button');
  await rig.run(50);
  await rig.speak(rig.times(30, 'v'));
  assert.equal(rig.session().heard, true);
}

const finish = (rig) => rig.key({ key: 'Enter', code: 'Enter' });

// Brings a fresh dictation to the phase.
const PHASES = {
  async recording(rig) {
    await record(rig);
  },
  async 'stop tail'(rig, h) {
    await record(rig);
    h.mode = 'hold-upload';
    finish(rig);
    await rig.settle();
    assert.equal(rig.dictation.state.stopping, true);
    assert.equal(rig.dictation.state.recording, true, 'the tail is still recording');
    assert.equal(rig.uploads().length, 1, 'what was recorded is being transcribed meanwhile');
  },
  async uploading(rig, h) {
    await record(rig);
    h.mode = 'hold-upload';
    finish(rig);
    await rig.run(400);
    assert.equal(rig.uploads().length, 1);
  },
  async transcribing(rig, h) {
    await record(rig);
    h.mode = 'hold-body';
    finish(rig);
    await rig.run(400);
    h.answer();
    await rig.settle();
    assert.equal(typeof h.body, 'function', 'the answer is being read');
  },
};

function setHidden(win) {
  Object.defineProperty(win.document, 'visibilityState', { configurable: true, get: () => 'hidden' });
  Object.defineProperty(win.document, 'hidden', { configurable: true, get: () => true });
  win.document.dispatchEvent(new win.Event('visibilitychange'));
}

// Each ending, applied in the phase: how it reaches the dictation.
const ENDINGS = {
  // A key typed into the prompt box: the box changes, the session ends.
  typing: (rig) => {
    rig.composer().value = 'Note: x';
    rig.voiceMode.hfEnd('manual composer input');
  },
  'tab hidden': (rig) => setHidden(rig.win),
  'conversation change': (rig) => {
    rig.win.history.pushState({}, '', '/a/chat/s/other');
    rig.bus.emit('conversation-changed', { from: '/a/chat/s/one', to: '/a/chat/s/other' });
  },
  'phase limit': async (rig, h, phase) => {
    if (phase === 'stop tail') rig.voiceMode.hfEnd('session timeout');
    else await rig.run(301000, 5000);
  },
  'early finish near the limit': async (rig, h) => {
    await rig.run(297000, 5000);
    h.mode = 'hold-upload';
    finish(rig);
    // The transcription gets its own 5 minutes: the old phase clock would have ended it here.
    await rig.run(10000, 100);
    assert.ok(rig.session(), 'still transcribing after the old limit');
  },
  Stop: (rig) => rig.voiceMode.hfEnd('red stop button'),
  Escape: (rig) => rig.bus.emit('stop-all', { reason: 'escape' }),
  'extension context gone': async (rig, h, phase) => {
    rig.unloadExtension();
    h.fail('gone', new TypeError("Failed to fetch: the extension's background service did not answer"));
    if (phase === 'recording') finish(rig);
  },
  'helper down': async (rig, h, phase) => {
    h.fail('down', new TypeError('Failed to fetch'));
    if (phase === 'recording') finish(rig);
    await rig.run(3000, 50);
    assert.match(rig.indicator().textContent, /AI Sayvo helper is not answering \(Failed to fetch\)\. Start AI Sayvo and try again\. Your recording is kept: press Retry once AI Sayvo runs\./);
    // Still there long after the other notices have gone, and a new dictation does not
    // replace it.
    await rig.run(20000, 1000);
    rig.dictation.toggleLocalDictation('button');
    await rig.run(50);
    assert.equal(rig.session(), null);
    assert.match(rig.indicator().textContent, /Your recording is kept: press Retry once AI Sayvo runs\.\nPress Retry or Dismiss before starting a new dictation\.Retry/);
    h.mode = 'up';
    rig.indicator().querySelector('.tovik-retry-transcription').click();
    await rig.settle(20);
  },
};

const INSERTED = 'Note: hello world ';
const STOPPED = 'Tovik Dictation: stopped; what you said was discarded.';
const UPDATED = 'Tovik AI Sayvo was updated: refresh this tab';
const kept = (why) => `Tovik Dictation: ${why}, so nothing was inserted. Your words are kept here:${WORDS}Copy textClose`;
const inPromptBox = (why) => `Tovik Dictation: ${why} Your words are in the prompt box.`;
const all = (cell) => ({ recording: cell, 'stop tail': cell, uploading: cell, transcribing: cell });

// ending → phase → [outcome, the prompt box afterwards, the indicator's text (null: none)]
const TABLE = {
  typing: all(['kept', 'Note: x', kept('you typed in the prompt box, so listening stopped; the prompt box changed since you started')]),
  'tab hidden': all(['inserted', INSERTED, inPromptBox('the tab was hidden, so listening stopped.')]),
  'conversation change': all(['kept', 'Note:', kept('the conversation changed, so the voice session ended; this is another conversation')]),
  'phase limit': {
    // The limit while recording transcribes what was said and places it for review.
    recording: ['inserted', INSERTED, null],
    'stop tail': ['inserted', INSERTED, inPromptBox('this step took more than 5 minutes, so the voice session ended.')],
    uploading: ['inserted', INSERTED, inPromptBox('this step took more than 5 minutes, so the voice session ended.')],
    transcribing: ['inserted', INSERTED, inPromptBox('this step took more than 5 minutes, so the voice session ended.')],
  },
  'early finish near the limit': { recording: ['inserted', INSERTED, null] },
  Stop: all(['discarded', 'Note:', STOPPED]),
  Escape: {
    recording: ['discarded', 'Note:', STOPPED],
    'stop tail': ['inserted', INSERTED, inPromptBox('Escape pressed, so the voice session ended.')],
    uploading: ['inserted', INSERTED, inPromptBox('Escape pressed, so the voice session ended.')],
    transcribing: ['inserted', INSERTED, inPromptBox('Escape pressed, so the voice session ended.')],
  },
  // The worker is out of reach: what was recorded cannot be transcribed; the page says why.
  // An answer that had already arrived is placed all the same.
  'extension context gone': {
    recording: ['discarded', 'Note:', `${UPDATED}Close`],
    'stop tail': ['discarded', 'Note:', `${UPDATED}Close`],
    uploading: ['discarded', 'Note:', `${UPDATED}Close`],
    transcribing: ['inserted', INSERTED, null],
  },
  // The recording is kept with Retry; Retry inserts the words once the helper answers.
  'helper down': {
    recording: ['inserted', INSERTED, inPromptBox('').replace(':  ', ': ')],
    'stop tail': ['inserted', INSERTED, inPromptBox('').replace(':  ', ': ')],
    uploading: ['inserted', INSERTED, inPromptBox('').replace(':  ', ': ')],
  },
};

for (const [ending, phases] of Object.entries(TABLE)) {
  test(`ending: ${ending}`, async () => {
    const out = captureConsole();
    try {
      for (const [phase, [outcome, box, text]] of Object.entries(phases)) {
        const label = `${ending} while ${phase}`;
        let h = null;
        const rig = voiceRig({ body: DRAFT_PAGE, transcribe: (call) => h.transcribe(call) });
        h = scriptedHelper(rig);
        await PHASES[phase](rig, h);
        await ENDINGS[ending](rig, h, phase);
        if (h.held.length) h.answer();
        await rig.run(1000, 50);
        if (h.body) h.body();
        await rig.run(1000, 50);
        assert.equal(rig.composer().value, box, label);
        assert.equal(rig.indicator() ? rig.indicator().textContent : null, text, label);
        assert.equal(rig.session(), null, label);
        assert.equal(rig.dictation.isBusy(), false, label);
        assert.ok(rig.tracksStopped >= 1, `${label}: microphone released`);
        if (outcome === 'kept') assert.equal(rig.indicator().dataset.mode, 'kept', label);
        if (ending === 'extension context gone') {
          // Noticed at the failed worker call, or at the next press of the Mic.
          if (phase === 'transcribing') rig.dictation.toggleLocalDictation('button');
          assert.equal(rig.signal.aborted, true, `${label}: listeners ended`);
          assert.equal(rig.indicator().textContent, `${UPDATED}Close`);
          assert.equal(rig.dictation.isBusy(), false, `${label}: nothing records`);
        }
      }
    } finally {
      out.restore();
    }
  });
}

test('Voice Mode in a tab cut off by an extension update: nothing records, the tab says to refresh', async () => {
  const out = captureConsole();
  try {
    const rig = voiceRig();
    rig.unloadExtension();
    rig.voiceMode.hfToggle();
    await rig.run(50);
    assert.equal(rig.session(), null);
    assert.equal(rig.dictation.isBusy(), false);
    assert.equal(rig.constraints, undefined, 'the microphone was never asked for');
    assert.equal(rig.indicator().textContent, 'Tovik AI Sayvo was updated: refresh this tabClose');
    assert.equal(rig.signal.aborted, true);
  } finally {
    out.restore();
  }
});

test('ending texts: a cancel says so; Escape cancels only while recording; endings the user sees otherwise say nothing', () => {
  assert.deepEqual(describeEnding('red stop button', { single: false }), {
    reason: 'red stop button', cancel: true, byUser: true, who: 'Voice Mode', say: 'stopped.', text: 'Voice Mode: stopped.',
  });
  assert.equal(describeEnding('escape', { recording: true }).cancel, true);
  assert.equal(describeEnding('escape', { recording: false }).cancel, false);
  assert.equal(describeEnding('draft ready for review').text, '');
  assert.equal(describeEnding('playback did not complete normally').text,
    'Voice Mode: the reply could not be read aloud (playback did not complete normally).');
  assert.equal(describeEnding('something new', { single: true }).text, 'Tovik Dictation: ended (something new).');
});
