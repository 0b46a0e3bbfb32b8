import { test } from 'node:test';
import assert from 'node:assert/strict';
import { captureConsole } from '../support/page.mjs';
import { jsonResponse, voiceRig } from '../support/voice-rig.mjs';
import { isLocalDictationHotkey } from '../../src/content/features/dictation.js';

const DRAFT_PAGE = '<main><form><textarea id="chat-input">Note:</textarea></form></main>';
// Half a second of speech, then quiet past the default 2.5 s delay.
const UTTERANCE = (rig) => [...rig.times(100, 'q'), ...rig.times(50, 'v'), ...rig.times(260, 'q')];

// A helper whose answer waits for release(): the words are still on their way while the
// test changes the page (they are ready 0.7 s into the pause, before the pause has counted).
function heldAnswer(text = 'hello world') {
  let release = null;
  const gate = new Promise((r) => { release = r; });
  return { release, transcribe: async () => { await gate; return jsonResponse({ ok: true, text }); } };
}

async function startSingle(rig) {
  rig.dictation.toggleLocalDictation('button');
  await rig.run(50);
  assert.equal(rig.dictation.state.recording, true, 'recording');
}

test('single-turn: speech, a pause, and the transcript appended to the draft as spoken; nothing sent', async () => {
  const out = captureConsole();
  try {
    const rig = voiceRig({ body: DRAFT_PAGE, transcribe: () => jsonResponse({ ok: true, text: '  Thought for today: buy milk.\r\n' }) });
    await startSingle(rig);
    assert.deepEqual(rig.constraints, { audio: { echoCancellation: true, noiseSuppression: true, autoGainControl: true, channelCount: 1 } });
    assert.deepEqual(rig.modules, ['chrome-extension://test/dictation-worklet.js']);
    assert.deepEqual(rig.nodes[0].options, { numberOfInputs: 1, numberOfOutputs: 1, outputChannelCount: [1] });
    assert.equal(rig.nodes[0].name, 'ai-sayvo-recorder');
    assert.equal(rig.indicator().textContent, 'Tovik Dictation: listening... Pause to review. Esc cancels.');
    assert.equal(rig.indicator().style.background, 'rgb(185, 28, 28)');
    assert.equal(rig.session().single, true);
    await rig.speak(UTTERANCE(rig));
    await rig.run(400);
    const [upload] = rig.uploads();
    assert.equal(upload.method, 'POST');
    assert.deepEqual(upload.headers, { 'Content-Type': 'audio/wav', 'X-TOVIK-Language': 'en' });
    const view = new DataView(upload.body);
    assert.equal(view.getUint32(24, true), 16000);
    assert.equal(view.getUint16(22, true), 1);
    assert.equal(view.getUint16(34, true), 16);
    // Lead-in (0.6 s) + the rest of the speech (0.32 s) + 0.7 s of the pause, sent while the pause ran on.
    const seconds = view.getUint32(40, true) / 2 / 16000;
    assert.ok(seconds > 1.5 && seconds < 1.7, `${seconds} s uploaded`);
    assert.equal(rig.uploads().length, 1);
    assert.equal(rig.composer().value, 'Note: Thought for today: buy milk. ');
    assert.equal(rig.session(), null);
    assert.equal(rig.indicator(), null);
    assert.ok(rig.micStates.includes('transcribing'));
    assert.equal(rig.micStates.at(-1), 'idle');
    assert.ok(rig.tracksStopped >= 1 && rig.contexts[0].state === 'closed', 'microphone released');
    assert.ok(out.lines.includes('[AI Sayvo] Voice session ended: draft ready for review'));
    assert.deepEqual(rig.alerts, []);
  } finally {
    out.restore();
  }
});

test('the Mic before the speech model is ready says so, with the percentage, and records nothing', async () => {
  const out = captureConsole();
  try {
    const cases = [
      [{ state: 'downloading', name: 'base', received: 42, total: 100, percent: 42 },
        'Tovik Dictation: the speech model is still downloading (42 %). Dictation works once it is ready.'],
      [{ state: 'failed', name: 'base', received: 0, total: 0, reason: 'download failed: Could not connect to server' },
        'Tovik Dictation: the speech model is not downloaded yet; AI Sayvo keeps trying. Dictation works once it is ready.'],
    ];
    for (const [model, text] of cases) {
      const rig = voiceRig({ body: DRAFT_PAGE, health: () => ({ ok: true, service: 'AI Sayvo', model }) });
      rig.dictation.toggleLocalDictation('button');
      await rig.run(50);
      assert.equal(rig.dictation.state.recording, false, model.state);
      assert.equal(rig.constraints, undefined, 'the microphone was not asked for');
      assert.equal(rig.contexts.length, 0);
      assert.equal(rig.indicator().textContent, text);
      assert.equal(rig.indicator().dataset.mode, 'error');
      assert.equal(rig.micStates.at(-1), 'idle');
      assert.equal(rig.session(), null);
      assert.deepEqual(rig.uploads(), []);
      assert.deepEqual(rig.alerts, []);
    }
    // A ready model: the Mic records as always.
    const ready = voiceRig({ body: DRAFT_PAGE, health: () => ({ ok: true, model: { state: 'ready', name: 'base' } }) });
    await startSingle(ready);
  } finally {
    out.restore();
  }
});

test('repeated presses are harmless: a click during the permission prompt, hotkey debounce, Enter before and after speech', async () => {
  const out = captureConsole();
  try {
    // A second click while the microphone is still being opened ends the session; the start
    // then releases the microphone and records nothing.
    const prompt = voiceRig({ holdMic: true });
    prompt.dictation.toggleLocalDictation('button');
    await prompt.run(20);
    assert.equal(prompt.dictation.isStarting(), true);
    prompt.dictation.toggleLocalDictation('button');
    prompt.dictation.toggleLocalDictation('button');
    assert.equal(prompt.dictation.isBusy(), true, 'a third press does not start a second recording');
    prompt.micRelease();
    await prompt.run(50);
    assert.equal(prompt.dictation.state.recording, false);
    assert.equal(prompt.tracksStopped, 1);
    assert.equal(prompt.contexts.length, 0);
    assert.ok(out.lines.includes('[AI Sayvo] Voice session ended: manual microphone control'));

    // The hotkey: swallowed every time, acted on once per 300 ms.
    const keys = voiceRig();
    const hotkey = () => keys.key({ key: 'V', code: 'KeyV', ctrlKey: true, shiftKey: true });
    const pageSaw = [];
    keys.win.document.body.addEventListener('keydown', (e) => pageSaw.push(e.key));
    const first = hotkey();
    assert.equal(first.defaultPrevented, true);
    await keys.run(100);
    assert.equal(keys.dictation.state.recording, true);
    hotkey();
    await keys.run(50);
    assert.equal(keys.dictation.state.recording, true, 'a press within 300 ms is ignored');
    assert.deepEqual(pageSaw, []);
    // Enter before speech is confirmed ends the dictation and says no speech was heard; nothing is uploaded.
    const enter = keys.key({ key: 'Enter', code: 'Enter' });
    assert.equal(enter.defaultPrevented, true);
    await keys.run(500);
    assert.equal(keys.session(), null);
    assert.deepEqual(keys.uploads(), []);
    assert.ok(out.lines.includes('[AI Sayvo] Voice session ended: no speech heard'));
    assert.equal(keys.indicator().textContent,
      'Tovik Dictation: no speech was heard, so nothing was transcribed. Speak a little louder or closer to the microphone.');
    // Enter with nothing recording reaches the page.
    assert.equal(keys.key({ key: 'Enter', code: 'Enter' }).defaultPrevented, false);
    assert.deepEqual(pageSaw, ['Enter']);

    // Enter after speech was confirmed finishes early; a second Enter while stopping does nothing.
    const early = voiceRig();
    await startSingle(early);
    await early.speak(early.times(30, 'v'));
    early.key({ key: 'Enter', code: 'Enter' });
    early.key({ key: 'Enter', code: 'Enter' });
    await early.run(500);
    assert.equal(early.uploads().length, 1);
    assert.equal(early.composer().value, 'hello world ');
  } finally {
    out.restore();
  }
  assert.equal(isLocalDictationHotkey({ ctrlKey: true, shiftKey: true, key: 'v' }), true);
  assert.equal(isLocalDictationHotkey({ ctrlKey: true, shiftKey: true, altKey: true, code: 'KeyV' }), false);
  assert.equal(isLocalDictationHotkey({ ctrlKey: true, key: 'v' }), false);
});

test('failed transcriptions are not silent: the indicator says why, nothing is inserted, no dialog', async () => {
  const cases = [
    // helper answer, attempts, the indicator's text, whether the recording is kept with Retry
    [() => { throw new TypeError('Failed to fetch'); }, 3, /AI Sayvo helper is not answering \(Failed to fetch\)\. Start AI Sayvo and try again\./, true],
    [() => jsonResponse({ ok: false, error: 'dictation not available' }, 503), 3, /transcription failed: dictation not available\. Try again\./, true],
    [() => jsonResponse({ ok: false, error: 'audio too long' }, 413), 1, /too long for the helper \(HTTP 413\)/, false],
    [() => jsonResponse({ ok: false, error: 'decoder failed' }, 500), 1, /transcription failed: decoder failed/, true],
    [() => jsonResponse(null, 500), 1, /transcription failed: HTTP 500/, true],
  ];
  for (const [answer, attempts, reason, kept] of cases) {
    const out = captureConsole();
    try {
      const rig = voiceRig({ transcribe: answer });
      await startSingle(rig);
      await rig.speak(UTTERANCE(rig));
      await rig.run(2600);
      assert.equal(rig.uploads().length, attempts, String(reason));
      assert.equal(rig.composer().value, '');
      assert.match(rig.indicator().textContent, reason);
      assert.equal(rig.indicator().dataset.mode, 'error');
      assert.equal(rig.session(), null);
      assert.deepEqual(rig.alerts, []);
      assert.ok(out.lines.includes('[AI Sayvo] Voice session ended: transcription failed'));
      await rig.run(6100, 100);
      if (!kept) {
        assert.equal(rig.indicator(), null, 'the notice goes after a few seconds');
        continue;
      }
      // The recording stays, with Retry, until dismissed.
      assert.match(rig.indicator().textContent, /Your recording is kept: press Retry once AI Sayvo runs\./);
      rig.indicator().querySelector('.tovik-dismiss-recording').click();
      assert.equal(rig.indicator(), null);
    } finally {
      out.restore();
    }
  }
});

test('a transcript the composer does not take, or that arrives after the draft changed, is kept with a copy action', async () => {
  const out = captureConsole();
  try {
    // A composer that throws away what is put into it.
    const refusing = voiceRig({ body: '<main><form><textarea id="chat-input"></textarea></form></main>' });
    refusing.composer().addEventListener('input', (e) => { e.target.value = ''; });
    await startSingle(refusing);
    await refusing.speak(UTTERANCE(refusing));
    await refusing.run(400);
    assert.ok(out.lines.includes('[AI Sayvo] Voice session ended: insertion failed'));
    assert.equal(refusing.indicator().dataset.mode, 'kept');
    assert.equal(refusing.indicator().querySelector('.tovik-kept-transcript').textContent, 'hello world');
    let copied = null;
    Object.defineProperty(refusing.win.navigator, 'clipboard', { configurable: true, value: { writeText: async (t) => { copied = t; } } });
    refusing.indicator().querySelector('.tovik-copy-transcript').click();
    await refusing.settle();
    assert.equal(copied, 'hello world');
    assert.equal(refusing.indicator().querySelector('.tovik-copy-transcript').textContent, 'Copied');

    // The user edits the draft while it is being transcribed.
    const slow = heldAnswer();
    const edited = voiceRig({ body: DRAFT_PAGE, transcribe: slow.transcribe });
    await startSingle(edited);
    await edited.speak(UTTERANCE(edited));
    edited.composer().value = 'Note: typed meanwhile';
    slow.release();
    await edited.run(400);
    assert.equal(edited.composer().value, 'Note: typed meanwhile');
    assert.ok(out.lines.includes('[AI Sayvo] Voice session ended: composer changed'));
    assert.match(edited.indicator().textContent, /prompt box changed while you spoke.*hello world/s);
  } finally {
    out.restore();
  }
});

test('the recording limit transcribes what was said; with nothing said the recording is discarded', async () => {
  const out = captureConsole();
  try {
    const rig = voiceRig();
    await startSingle(rig);
    await rig.speak(rig.times(50, 'v'));
    // The microphone goes on delivering voiced audio; time runs out.
    await rig.run(300000, 5000);
    await rig.run(500);
    assert.equal(rig.uploads().length, 1, 'what was said is transcribed');
    assert.equal(rig.composer().value, 'hello world ');
    assert.ok(out.lines.some((l) => /limit reached; transcribing what was said\./.test(l)));

    const silentRig = voiceRig();
    await startSingle(silentRig);
    await silentRig.run(300500, 5000);
    assert.deepEqual(silentRig.uploads(), []);
    assert.equal(silentRig.session(), null);
    assert.equal(silentRig.dictation.state.recording, false);
    assert.ok(out.lines.some((l) => /Voice session ended: (session timeout|recording limit)/.test(l)));
  } finally {
    out.restore();
  }
});

test('start failures: the microphone and worklet alerts, the state back to idle', async () => {
  const denied = Object.assign(new Error('Permission denied'), { name: 'NotAllowedError' });
  const cases = [
    [{ micError: denied }, 'Tovik Dictation could not access the microphone.\n\nAllow microphone access in Chrome and make sure this AI website tab was refreshed after updating the extension.\n\nTechnical detail: Permission denied'],
    [{ workletFails: true }, /^Tovik Dictation could not start the modern AudioWorklet recorder\.\n\n.*\n\nTechnical detail: AudioWorklet recorder failed\. .*Detail: AudioWorklet module load failed\. extension file: module refused \| inline blob: /s],
  ];
  for (const [options, alert] of cases) {
    const out = captureConsole();
    try {
      const rig = voiceRig(options);
      rig.dictation.toggleLocalDictation('button');
      await rig.run(100);
      assert.equal(rig.alerts.length, 1);
      if (typeof alert === 'string') assert.equal(rig.alerts[0], alert);
      else assert.match(rig.alerts[0], alert);
      assert.equal(rig.dictation.isBusy(), false);
      assert.equal(rig.session(), null);
      assert.ok(out.lines.includes('[AI Sayvo] Voice session ended: microphone did not start'));
      assert.equal(rig.indicator(), null);
    } finally {
      out.restore();
    }
  }
});

test('the worklet module falls back to the inline source through a Blob URL, revoked afterwards', async () => {
  const out = captureConsole();
  try {
    const rig = voiceRig({ workletFails: (url) => url.startsWith('chrome-extension:') });
    const made = [];
    const revoked = [];
    rig.win.URL.createObjectURL = (blob) => {
      made.push(blob.type);
      return 'blob:https://chat.deepseek.com/1';
    };
    rig.win.URL.revokeObjectURL = (url) => revoked.push(url);
    await startSingle(rig);
    assert.deepEqual(rig.modules, ['chrome-extension://test/dictation-worklet.js', 'blob:https://chat.deepseek.com/1']);
    assert.deepEqual(made, ['text/javascript']);
    assert.deepEqual(revoked, ['blob:https://chat.deepseek.com/1']);
    assert.ok(out.lines.includes('[AI Sayvo] AudioWorklet module loaded from inline blob fallback.'));
  } finally {
    out.restore();
  }
});

test('a transcript that arrives after the conversation changed is inserted nowhere and kept', async () => {
  const out = captureConsole();
  try {
    const slow = heldAnswer();
    const rig = voiceRig({ transcribe: slow.transcribe });
    await startSingle(rig);
    await rig.speak(UTTERANCE(rig));
    // The user moves to another conversation while the helper transcribes; the session
    // ends there (the route check), the upload is cancelled or its answer discarded.
    rig.win.history.pushState({}, '', '/a/chat/s/other');
    await rig.run(200);
    slow.release();
    await rig.run(400);
    assert.equal(rig.composer().value, '');
    assert.equal(rig.session(), null);
    assert.ok(out.lines.includes('[AI Sayvo] Voice session ended: conversation changed'));

    // Same conversation, another address: the transcript is stale, kept in the indicator.
    const later = heldAnswer();
    const moved = voiceRig({ transcribe: later.transcribe });
    await startSingle(moved);
    await moved.speak(UTTERANCE(moved));
    moved.win.history.pushState({}, '', '/a/chat/s/one?model=2');
    later.release();
    await moved.run(400);
    assert.equal(moved.composer().value, '');
    assert.ok(out.lines.includes('[AI Sayvo] Discarded stale dictation: conversation or composer changed.'));
    assert.equal(moved.indicator().querySelector('.tovik-kept-transcript').textContent, 'hello world');
  } finally {
    out.restore();
  }
});

// The helper as these tests see it: the words name the recording they came from (its length
// in samples), and an upload can be held until the test lets it answer.
function wordsOfRecording(call) {
  return jsonResponse({ ok: true, text: `words of ${(call.body.byteLength - 44) / 2} samples` });
}

// Speech then a 2 s pause; the sequences end with what the user does.
const PAUSED = (rig) => [...rig.times(30, 'q'), ...rig.times(80, 'v'), ...rig.times(200, 'q')];
const SPEAKING = (rig) => [...rig.times(30, 'q'), ...rig.times(80, 'v'), ...rig.times(20, 'q')];

test('transcribing during the pause gives the words the plain path gives, for every way a recording ends', async () => {
  const out = captureConsole();
  try {
    const cases = [
      { what: 'the silence delay completes', single: true, pattern: (rig) => [...PAUSED(rig), ...rig.times(60, 'q')], finish: null },
      { what: 'Voice Mode: the silence delay completes', single: false, pattern: (rig) => [...PAUSED(rig), ...rig.times(60, 'q')], finish: null },
      { what: 'a Mic click after a pause', single: true, pattern: PAUSED, finish: 'button' },
      { what: 'Enter while speaking, a quiet tail', single: true, pattern: SPEAKING, finish: 'enter', tail: 'q' },
      { what: 'the hotkey while speaking, the tail holds the end of a word', single: true, pattern: SPEAKING, finish: 'hotkey', tail: 'v' },
    ];
    for (const c of cases) {
      const results = [];
      for (const speculate of [true, false]) {
        const rig = voiceRig({ body: c.single ? DRAFT_PAGE : '<main><form><textarea id="chat-input"></textarea></form></main>', transcribe: wordsOfRecording, speculate });
        if (c.single) await startSingle(rig);
        else {
          rig.voiceMode.hfToggle();
          await rig.run(50);
        }
        const inserted = [];
        rig.composer().addEventListener('input', () => inserted.push(rig.composer().value));
        await rig.speak(c.pattern(rig));
        if (c.finish) {
          rig.dictation.stopLocalDictation(c.finish);
          await rig.speak(rig.times(35, c.tail || 'q'));
        }
        await rig.run(400);
        const uploads = rig.uploads();
        results.push({
          text: c.single ? rig.composer().value : inserted.at(-1),
          last: new Uint8Array(uploads.at(-1).body).join(),
          uploads: uploads.length,
          aborted: uploads.filter((u) => u.signal && u.signal.aborted).length,
        });
      }
      const [early, plain] = results;
      assert.equal(early.text, plain.text, c.what);
      assert.match(plain.text, /words of \d+ samples/, c.what);
      assert.equal(early.last, plain.last, `${c.what}: the same recording`);
      assert.equal(plain.uploads, 1, c.what);
      // A voiced tail belongs to the recording: the early upload without it is dropped.
      assert.deepEqual([early.uploads, early.aborted], c.tail === 'v' ? [2, 1] : [1, 0], c.what);
    }
  } finally {
    out.restore();
  }
});

test('speech after the early upload drops it (the helper stops on it) and the words cover the whole recording once', async () => {
  const out = captureConsole();
  try {
    const held = [];
    const transcribe = (call) => new Promise((resolve, reject) => {
      held.push({ call, answer: () => resolve(wordsOfRecording(call)) });
      call.signal.addEventListener('abort', () => reject(call.signal.reason), { once: true });
    });
    const rig = voiceRig({ body: DRAFT_PAGE, transcribe });
    await startSingle(rig);
    await rig.speak([...rig.times(30, 'q'), ...rig.times(80, 'v'), ...rig.times(80, 'q')]);
    assert.equal(held.length, 1, 'sent 0.7 s into the pause');
    const first = held[0].call;
    await rig.speak([...rig.times(60, 'v'), ...rig.times(100, 'q')]);
    assert.equal(first.signal.aborted, true, 'the early upload is aborted when speech resumes');
    assert.equal(rig.dictation.state.recording, true, 'and the recording goes on');
    assert.equal(held.length, 2, 'the second pause is sent in turn');
    await rig.speak(rig.times(200, 'q'));
    held[1].answer();
    await rig.run(400);
    const samples = (held[1].call.body.byteLength - 44) / 2;
    // Lead-in 0.48 s (with the confirming speech), speech 0.62 s, pause 0.8 s, speech 0.6 s, 0.7 s of the last pause.
    const seconds = samples / 16000;
    assert.ok(seconds > 3.1 && seconds < 3.3, `${seconds} s`);
    assert.equal(rig.composer().value, `Note: words of ${samples} samples `);
    assert.equal(rig.uploads().length, 2);
  } finally {
    out.restore();
  }
});
