// Dictation: the microphone inside the chat page. It records through an audio worklet,
// lets the owning voice session (voice-mode.js) decide chunk by chunk what is kept and
// when speech has ended, encodes the kept audio as a 16 kHz WAV, posts it to the helper's
// /transcribe through the background worker, and hands the text to the session. It owns
// the microphone, the audio graph, the upload, the indicator and the keyboard shortcuts
// (Ctrl+Shift+V, Enter to finish); the session owns every decision about the words.
import { TRANSCRIBE_URL } from '../../shared/helper-endpoints.js';
import { log, warn } from '../../shared/log.js';
import { extensionReloadedMessage, getErrorMessage, isExtensionContextInvalidated } from '../errors.js';
import { WORKLET_FILE } from '../../shared/manifest.js';
import { PRODUCT_VERSION_NAME } from '../../shared/version.js';
import { TOVIK_AUDIO_WORKLET_MODULE_SOURCE } from '../../worklet/recorder-source.js';
import { dictationWav } from './dictation-wav.js';
import { createDictationIndicator } from './dictation-indicator.js';
import { cleanSpeechText } from '../text.js';
import { HF_VOICED_LEVEL, rootMeanSquare } from './chunk-gate.js';

export const TOVIK_DICTATION_HOTKEY = 'Ctrl+Shift+V';
export const TOVIK_DICTATION_MAX_SECONDS = 300;
export const TOVIK_DICTATION_STOP_TAIL_MS = 350;
// How far into a pause after confirmed speech the recording is transcribed, while the silence
// delay runs on. The helper's voice-activity filter keeps 400 ms of quiet after speech and
// drops the rest, so the quiet after this point changes nothing the helper decodes: the
// recording ends here unless the speaker goes on. Below the shortest silence delay (1 s).
export const TOVIK_DICTATION_EARLY_MS = 700;
export const HOTKEY_DEBOUNCE_MS = 300;
export const BODY_LISTENER_DELAY_MS = 500;
export const WORKLET_NAME = 'ai-sayvo-recorder';

const EXPLICIT_FINISH = new Set(['button', 'hotkey', 'enter', 'manual']);
export const SILENCE_REASON = 'hands-free silence';
export const CANCEL_REASON = 'hands-free cancelled';

export function idleDictationState() {
  return {
    recording: false,
    stopping: false,
    stream: null,
    audioContext: null,
    source: null,
    processor: null,
    recorderNode: null,
    recorderMode: '',
    silentGain: null,
    chunks: [],
    startedAt: 0,
    originUrl: '',
    originPrompt: null,
    originDraft: '',
    // The session's ending when it ended without a cancel while speech was on its way: the
    // words are transcribed all the same and placed by placeKept.
    keep: null,
    // The user cancelled: what was recorded is thrown away.
    discarded: false,
    // The upload has answered or failed: the words are no longer in flight.
    settled: false,
    hfSession: null,
    hfTranscriptionAbort: null,
    // Where the recording ends unless speech follows: the chunk count when a pause reached
    // TOVIK_DICTATION_EARLY_MS, or when a finish was pressed; null while the speaker goes on.
    cut: null,
    // The upload of chunks [0, count) sent at the cut: { count, wav, controller, answer }.
    early: null,
    // The stop tail's chunks (a finish pressed while speaking), and whether one was voiced.
    tail: null,
    tailVoiced: false,
    autoStopTimer: null,
    indicator: null,
  };
}

export function isLocalDictationHotkey(event) {
  if (!event || !event.ctrlKey || !event.shiftKey || event.metaKey || event.altKey) return false;
  return event.code === 'KeyV' || String(event.key || '').toLowerCase() === 'v';
}

const isPlainEnter = (event) => Boolean(event) && event.key === 'Enter' && !event.shiftKey && !event.ctrlKey
  && !event.metaKey && !event.altKey;

function swallow(event) {
  event.preventDefault();
  event.stopImmediatePropagation();
  event.stopPropagation();
}

export function startFailureAlert(err) {
  const detail = getErrorMessage(err);
  const lower = detail.toLowerCase();
  if (lower.includes('extension context invalidated')) return extensionReloadedMessage(detail);
  if (lower.includes('audioworklet')) {
    return ['Tovik Dictation could not start the modern AudioWorklet recorder.', '',
      `Refresh this AI website tab, reload the AI Sayvo Chrome extension, and make sure the v${PRODUCT_VERSION_NAME} extension folder contains ${WORKLET_FILE}.`,
      '', `Technical detail: ${detail}`].join('\n');
  }
  return ['Tovik Dictation could not access the microphone.', '',
    'Allow microphone access in Chrome and make sure this AI website tab was refreshed after updating the extension.',
    '', `Technical detail: ${detail}`].join('\n');
}

// What the indicator says when a transcription fails, from the upload's error.
// A failure worth trying again with the same recording: the helper did not answer, or
// answered with a server error (starting up, model still loading).
export const retryableFailure = (err) => Boolean(err) && err.name !== 'AbortError' && (!err.status || err.status >= 500);

export function transcriptionFailureText(err) {
  const status = err && err.status;
  const detail = getErrorMessage(err);
  if (err && err.name === 'AbortError') return 'transcription cancelled.';
  if (!status) return `the AI Sayvo helper is not answering (${detail}). Start AI Sayvo and try again.`;
  if (status === 413) return 'the recording is too long for the helper (HTTP 413). Try a shorter dictation.';
  return `transcription failed: ${detail}. Try again.`;
}

class TranscriptionError extends Error {
  constructor(message, status) {
    super(message);
    this.status = status;
  }
}

// deps: client (the helper transport), prompt (findPromptInput), getLanguage (the current
// speech language code), paintMic (the floating control's Mic painter, set once it exists),
// runtime (chrome.runtime: the worklet file's URL), alert, mediaDevices and AudioContext
// class (the page's, replaceable in tests); speculate: false sends the same recording only
// once it has ended (the path the early transcription must always agree with). The voice
// session is bound after Voice Mode is built (bindVoiceMode): the two call each other.
export function createDictation({
  window: win, client, prompt, getLanguage = () => 'auto', runtime = null, alert = (m) => win.alert(m),
  now = () => Date.now(), mediaDevices = null, AudioContextClass = null, indicator = null,
  contextAlive = () => true, onContextLost = () => {}, helperOffline = () => false, pageHotkey = () => true,
  speculate = true,
}) {
  const doc = win.document;
  let state = idleDictationState();
  let dictationStarting = false;
  let voice = null;
  let paintMic = () => {};
  const ui = indicator || createDictationIndicator({ window: win });

  const currentSession = () => (voice ? voice.session() : null);
  const isCurrent = (session) => Boolean(session) && currentSession() === session && !session.cancelled;

  function updateDictationButton(mode) {
    try {
      paintMic(mode);
    } catch (err) {
      warn('Mic paint failed:', getErrorMessage(err));
    }
  }

  function getDictationWorkletUrl() {
    if (!runtime || typeof runtime.getURL !== 'function') throw new Error('Extension runtime URL helper unavailable.');
    return runtime.getURL(WORKLET_FILE);
  }

  async function loadDictationWorkletModule(context) {
    const notes = [];
    try {
      await context.audioWorklet.addModule(getDictationWorkletUrl());
      log('AudioWorklet module loaded from extension file.');
      return;
    } catch (err) {
      notes.push(`extension file: ${getErrorMessage(err)}`);
    }
    let url = '';
    try {
      url = win.URL.createObjectURL(new win.Blob([TOVIK_AUDIO_WORKLET_MODULE_SOURCE], { type: 'text/javascript' }));
      await context.audioWorklet.addModule(url);
      log('AudioWorklet module loaded from inline blob fallback.');
      return;
    } catch (err) {
      notes.push(`inline blob: ${getErrorMessage(err)}`);
    } finally {
      if (url) {
        try {
          win.URL.revokeObjectURL(url);
        } catch {
          // nothing to release
        }
      }
    }
    throw new Error(`AudioWorklet module load failed. ${notes.join(' | ')}`);
  }

  async function setupAudioWorkletRecorder(context, source, silentGain) {
    const NodeClass = win.AudioWorkletNode;
    if (!context.audioWorklet || typeof NodeClass !== 'function') throw new Error('AudioWorklet is not available in this browser.');
    await loadDictationWorkletModule(context);
    const node = new NodeClass(context, WORKLET_NAME, { numberOfInputs: 1, numberOfOutputs: 1, outputChannelCount: [1] });
    node.port.onmessage = (event) => pushDictationChunk(event.data);
    node.port.onmessageerror = (event) => warn('Recorder port message error:', getErrorMessage(event));
    source.connect(node);
    node.connect(silentGain);
    state.recorderNode = node;
    state.recorderMode = 'AudioWorklet';
  }

  function pushDictationChunk(data) {
    if (!state.recording) return;
    const rec = state;
    try {
      let chunk = null;
      if (data instanceof Float32Array) chunk = data;
      else if (data instanceof ArrayBuffer) chunk = new Float32Array(data);
      else if (ArrayBuffer.isView(data)) chunk = new Float32Array(data.buffer);
      if (!chunk || !chunk.length) return;
      if (rec.tail) {
        rec.tail.push(new Float32Array(chunk));
        if (rootMeanSquare(chunk) >= HF_VOICED_LEVEL) rec.tailVoiced = true;
        return;
      }
      const retain = voice ? voice.hfAudio(chunk, rec) : false;
      if (retain) rec.chunks.push(new Float32Array(chunk));
      notePause(rec);
    } catch (err) {
      warn('Recorder chunk dropped:', getErrorMessage(err));
    }
  }

  const captureRate = (rec) => (rec.audioContext && Number(rec.audioContext.sampleRate) > 0 ? Number(rec.audioContext.sampleRate) : 48000);

  // Transcribes chunks [0, count) now, while the recording may still go on.
  function startEarly(rec, count) {
    dropEarly(rec);
    if (!count || !speculate) return;
    const wav = dictationWav(rec.chunks.slice(0, count), captureRate(rec));
    const controller = new win.AbortController();
    const answer = postWav(wav, controller.signal);
    answer.catch(() => {}); // read where it is used
    rec.early = { count, wav, controller, answer };
    log('Transcribing what was said so far:', wav.byteLength, 'bytes');
  }

  // The speaker went on (or the recording was cancelled): the early words are not the
  // recording's, and the helper stops working on them once the request is aborted.
  function dropEarly(rec) {
    if (!rec.early) return;
    try {
      rec.early.controller.abort();
    } catch {
      // already settled
    }
    rec.early = null;
  }

  // After each chunk of a listening session: a pause of TOVIK_DICTATION_EARLY_MS after
  // confirmed speech fixes the cut and transcribes up to it; speech again undoes both.
  function notePause(rec) {
    const session = rec.hfSession;
    if (!session || !session.heard || rec.stopping || session.phase !== 'listening') return;
    if (session.quiet === 0) {
      if (rec.cut !== null) {
        log('Speech resumed; the early transcription is dropped.');
        rec.cut = null;
        dropEarly(rec);
      }
      return;
    }
    if (rec.cut === null && session.quiet >= TOVIK_DICTATION_EARLY_MS) {
      rec.cut = rec.chunks.length;
      startEarly(rec, rec.cut);
    }
  }

  function stopTracks(stream) {
    try {
      for (const track of stream.getTracks()) track.stop();
    } catch {
      // already stopped
    }
  }

  async function closeContext(context) {
    try {
      if (context && context.state !== 'closed') await context.close();
    } catch {
      // already closed
    }
  }

  function listeningText(session) {
    const text = `Tovik Dictation: listening... Pause to ${session && session.single ? 'review' : 'send'}. Esc cancels.`;
    // Said before the words, not after: the recording then waits for Retry.
    return helperOffline() ? `${text}\nAI Sayvo is not answering: your recording will be kept until it runs.` : text;
  }

  // Reached after the recording limit or a session's phase limit: what was said is
  // transcribed (a single-turn session places it for review, a continuous one sends it as
  // a finished utterance); with nothing said the session ends.
  function finishAtLimit(session, reason) {
    if (!isCurrent(session) || state.hfSession !== session || !state.recording || state.stopping) return false;
    if (!session.heard || session.phase !== 'listening') return false;
    log(`${reason} reached; transcribing what was said.`);
    session.phase = 'transcribing';
    session.started = now();
    if (voice) voice.hfPaint('transcribing');
    stopLocalDictation(SILENCE_REASON);
    return true;
  }

  async function startLocalDictation(session) {
    if (state.recording || state.stopping || dictationStarting) return;
    // Voice Mode's start and its listening again come here without the Mic's check.
    if (!contextAlive()) {
      onContextLost();
      return;
    }
    dictationStarting = true;
    const originUrl = win.location.href;
    const originPrompt = prompt.findPromptInput();
    let stream = null;
    let context = null;
    try {
      // Before the helper has its speech model nothing is recorded: the Mic says why.
      const pending = typeof client.speechModelPending === 'function' ? await client.speechModelPending() : null;
      if (pending) {
        log(`Local dictation not started: ${pending}`);
        // The session ends first: its own end notice must not cover the reason.
        if (voice && isCurrent(session)) voice.hfEnd('speech model not ready');
        ui.showDictationFailure(pending);
        updateDictationButton('idle');
        return;
      }
      await client.stopVoiceBeforeDictation();
      const devices = mediaDevices || (win.navigator && win.navigator.mediaDevices);
      if (!devices || typeof devices.getUserMedia !== 'function') throw new Error('Microphone capture is not available on this page.');
      stream = await devices.getUserMedia({
        audio: { echoCancellation: true, noiseSuppression: true, autoGainControl: true, channelCount: 1 },
      });
      if (!isCurrent(session)) {
        stopTracks(stream);
        return;
      }
      const Context = AudioContextClass || win.AudioContext || win.webkitAudioContext;
      if (typeof Context !== 'function') throw new Error('This browser does not support AudioContext recording.');
      context = new Context();
      if (context.state === 'suspended') {
        try {
          await context.resume();
        } catch {
          // it starts with the first audio anyway
        }
      }
      if (win.location.href !== originUrl || prompt.findPromptInput() !== originPrompt) {
        stopTracks(stream);
        await closeContext(context);
        return;
      }
      const source = context.createMediaStreamSource(stream);
      const silentGain = context.createGain();
      silentGain.gain.value = 0;
      state = {
        ...idleDictationState(),
        recording: true,
        stream,
        audioContext: context,
        source,
        silentGain,
        startedAt: now(),
        originUrl,
        originPrompt,
        originDraft: prompt.getPromptInputText(originPrompt),
        hfSession: session,
      };
      try {
        await setupAudioWorkletRecorder(context, source, silentGain);
      } catch (err) {
        if (isExtensionContextInvalidated(err)) {
          throw new Error('AI Sayvo extension context invalidated. Refresh this AI website tab after updating/reloading the extension.', { cause: err });
        }
        throw new Error(`AudioWorklet recorder failed. Refresh this AI website tab and reload the Chrome extension. Detail: ${getErrorMessage(err)}`, { cause: err });
      }
      if (!isCurrent(session)) {
        await stopLocalDictation(CANCEL_REASON);
        return;
      }
      silentGain.connect(context.destination);
      const mine = state;
      mine.autoStopTimer = win.setTimeout(() => {
        if (state !== mine || !mine.recording) return;
        if (!finishAtLimit(session, 'Recording limit') && voice) voice.hfEnd('recording limit');
      }, TOVIK_DICTATION_MAX_SECONDS * 1000);
      ui.showDictationIndicator(listeningText(session), 'recording');
      mine.indicator = ui.element();
      // Focus stays where the user is (the composer, usually): Enter and the hotkey finish
      // from anywhere, and the recording is announced by the page's live region.
      updateDictationButton('recording');
      log(`Local dictation recording started. Recorder: ${state.recorderMode}`);
    } catch (err) {
      warn('Local dictation start failed:', getErrorMessage(err));
      ui.hideDictationIndicator();
      if (stream) stopTracks(stream);
      await closeContext(context);
      if (state.audioContext === context || !state.recording) state = idleDictationState();
      updateDictationButton('idle');
      if (isExtensionContextInvalidated(err) || !contextAlive()) {
        onContextLost();
        return;
      }
      try {
        alert(startFailureAlert(err));
      } catch {
        // no dialogs on this page
      }
    } finally {
      dictationStarting = false;
    }
  }

  async function teardown(rec) {
    const node = rec.recorderNode;
    const quiet = (fn) => {
      try {
        fn();
      } catch {
        // part of the graph was never built or is gone already
      }
    };
    if (node) {
      quiet(() => {
        node.port.onmessage = null;
      });
      quiet(() => node.port.close());
      quiet(() => node.disconnect());
    }
    if (rec.processor) quiet(() => rec.processor.disconnect());
    if (rec.source) quiet(() => rec.source.disconnect());
    if (rec.silentGain) quiet(() => rec.silentGain.disconnect());
    if (rec.stream) stopTracks(rec.stream);
    const rate = rec.audioContext && Number(rec.audioContext.sampleRate) > 0 ? Number(rec.audioContext.sampleRate) : 48000;
    await closeContext(rec.audioContext);
    return rate;
  }

  // The recording's words. The recording ends at the cut, unless a voiced stop tail or no
  // cut carries it further; the early upload's answer is the answer when it was sent for
  // exactly these chunks.
  async function upload(rec, rate, reason) {
    const chunks = rec.tailVoiced || rec.cut === null ? rec.chunks.concat(rec.tail || []) : rec.chunks.slice(0, rec.cut);
    const early = rec.early;
    if (early && !rec.tailVoiced && rec.cut === early.count) {
      rec.wav = early.wav;
      rec.hfTranscriptionAbort = early.controller;
      log('Sending local WAV for transcription:', early.wav.byteLength, 'bytes,', reason, '(sent earlier, no second upload)');
      return early.answer;
    }
    dropEarly(rec);
    const wav = dictationWav(chunks, rate);
    rec.wav = wav;
    log('Sending local WAV for transcription:', wav.byteLength, 'bytes,', reason);
    const controller = new win.AbortController();
    rec.hfTranscriptionAbort = controller;
    return postWav(wav, controller.signal);
  }

  async function postWav(wav, signal = undefined) {
    const res = await client.fetchLocalBridgeWithRetry(TRANSCRIBE_URL, {
      method: 'POST',
      headers: { 'Content-Type': 'audio/wav', 'X-TOVIK-Language': getLanguage() || 'auto' },
      body: wav,
      signal,
    }, { attempts: 3, delayMs: 700, label: 'local transcription' });
    let answer;
    try {
      answer = await res.json();
    } catch {
      answer = null;
    }
    if (!res.ok || !answer || answer.ok !== true) {
      throw new TranscriptionError((answer && answer.error) || `HTTP ${res.status}`, res.status || 0);
    }
    return answer;
  }

  // The words of a recording whose session already ended without a cancel (or came back
  // through Retry): into the prompt box when it is the one the dictation started in and
  // still holds what it held then, otherwise kept in the indicator with Copy. head: the
  // sentence that says why the session ended, or ''.
  function placeKept(rec, text, head, who) {
    const lead = head ? `${head} ` : `${who}: `;
    if (!text) {
      ui.showNotice(`${lead}No words were recognised in what was recorded.`);
      return 'empty';
    }
    const box = prompt.findPromptInput();
    const moved = win.location.href !== rec.originUrl;
    const unchanged = !moved && Boolean(box) && box === rec.originPrompt && prompt.getPromptInputText(box) === rec.originDraft;
    if (unchanged && prompt.insertTextIntoPrompt(text, true)) {
      ui.showNotice(`${lead}Your words are in the prompt box${rec.hfSession && !rec.hfSession.single ? ', not sent' : ''}.`);
      return 'inserted';
    }
    const why = head ? `${head.slice(who.length + 2).replace(/\.$/, '')}; ` : '';
    ui.showKeptTranscript(text, `${why}${moved ? 'this is another conversation' : 'the prompt box changed since you started'}, so nothing was inserted`);
    return 'kept';
  }

  // A failed upload. One the helper may yet answer keeps the recording here with Retry.
  function uploadFailed(rec, session, err) {
    log('Local dictation transcription failed:', getErrorMessage(err));
    if (voice && isCurrent(session)) voice.hfEnd('transcription failed');
    if (rec.discarded || (err && err.name === 'AbortError')) return;
    const who = session && !session.single ? 'Voice Mode' : 'Tovik Dictation';
    if (isExtensionContextInvalidated(err)) {
      onContextLost();
      return;
    }
    if (!retryableFailure(err) || !rec.wav) {
      ui.showDictationFailure(transcriptionFailureText(err));
      return;
    }
    const head = rec.keep && rec.keep.text ? `${rec.keep.text} ` : '';
    const offer = (failure) => ui.showRetry(
      `${head}Tovik Dictation: ${transcriptionFailureText(failure)} Your recording is kept: press Retry once AI Sayvo runs.`,
      async () => {
        let answer;
        try {
          answer = await postWav(rec.wav);
        } catch (again) {
          log('Retried transcription failed:', getErrorMessage(again));
          if (isExtensionContextInvalidated(again)) onContextLost();
          else if (retryableFailure(again)) offer(again);
          else ui.showDictationFailure(transcriptionFailureText(again));
          return;
        }
        placeKept(rec, cleanSpeechText(answer.text), '', who);
      },
    );
    offer(err);
  }

  async function stopLocalDictation(reason = 'manual') {
    if (!state.recording || state.stopping) return;
    const rec = state;
    const session = rec.hfSession;
    let why = reason;
    if (session && session.single && isCurrent(session) && session.phase === 'listening' && session.heard
        && EXPLICIT_FINISH.has(why)) {
      // The transcription step gets its own clock, as after the recording limit: a finish
      // near the limit must not time the upload out.
      session.phase = 'transcribing';
      session.started = now();
      if (voice) voice.hfPaint('transcribing');
      why = SILENCE_REASON;
    }
    if (why !== SILENCE_REASON && isCurrent(session)) {
      // A finish pressed before any speech was heard (too quiet, or none): said, not silent.
      const unheard = session.single && !session.heard && EXPLICIT_FINISH.has(why);
      if (voice) voice.hfEnd(unheard ? 'no speech heard' : 'manual stop');
      return;
    }
    rec.stopping = true;
    if (rec.autoStopTimer !== null) win.clearTimeout(rec.autoStopTimer);
    rec.autoStopTimer = null;
    // Checked again after every wait: an ending while the words are on their way keeps them
    // (rec.keep), a cancel throws them away (rec.discarded).
    const finishing = () => why === SILENCE_REASON && !rec.discarded && (isCurrent(session) || Boolean(rec.keep));
    const progress = (text) => {
      if (!finishing()) return;
      if (!rec.keep) ui.updateDictationIndicator(text, 'transcribing');
      updateDictationButton('transcribing');
    };
    let listenAgain = false;
    try {
      progress('Tovik Dictation: finishing recording...');
      if (finishing() && rec.cut === null) {
        // A finish while speaking: what is recorded is transcribed while the tail is caught,
        // and the tail is kept only when it holds sound (the end of a word).
        rec.cut = rec.chunks.length;
        startEarly(rec, rec.cut);
        rec.tail = [];
        await client.bridgeSleep(TOVIK_DICTATION_STOP_TAIL_MS);
      }
      // A finish after a pause (the silence delay, or a press after TOVIK_DICTATION_EARLY_MS
      // of quiet) waits for nothing: the words were already ended.
      rec.recording = false;
      progress('Tovik Dictation: transcribing locally...');
      const rate = await teardown(rec);
      if (!finishing()) {
        dropEarly(rec);
        return;
      }
      let answer = null;
      try {
        answer = await upload(rec, rate, why);
      } catch (err) {
        rec.settled = true;
        uploadFailed(rec, session, err);
        return;
      }
      rec.settled = true;
      const transcript = cleanSpeechText(answer.text);
      if (!isCurrent(session)) {
        if (rec.keep && !rec.discarded) placeKept(rec, transcript, rec.keep.text, rec.keep.who);
        return;
      }
      if (win.location.href !== rec.originUrl || prompt.findPromptInput() !== rec.originPrompt) {
        log('Discarded stale dictation: conversation or composer changed.');
        ui.hideDictationIndicator();
        if (voice) voice.hfEnd('composer changed');
        // Never inserted anywhere else, and never lost: the words stay in the indicator.
        if (transcript) ui.showKeptTranscript(transcript, 'the conversation or prompt box changed, so nothing was inserted');
        return;
      }
      if (!transcript) {
        if (session.single) {
          voice.hfEnd('empty transcription');
        } else if (now() > session.idleDeadline) {
          voice.hfEnd('voice inactivity timeout');
        } else {
          listenAgain = true;
        }
        return;
      }
      await voice.hfSubmit(session, transcript, rec);
    } finally {
      if (state === rec) {
        ui.hideDictationIndicator();
        state = idleDictationState();
      }
      updateDictationButton('idle');
      if (listenAgain && isCurrent(session) && voice) voice.hfListen(session, true);
    }
  }

  function toggleLocalDictation(source) {
    // A tab left behind by an extension update cannot reach the helper: say so before
    // recording words that could not be transcribed.
    if (!contextAlive()) {
      onContextLost();
      return;
    }
    const session = currentSession();
    if (session) {
      if (session.single && session.phase === 'listening' && state.recording && state.hfSession === session) {
        stopLocalDictation(source);
      } else if (voice) {
        voice.hfEnd('manual microphone control');
      }
      return;
    }
    if (state.recording) {
      stopLocalDictation(source);
      return;
    }
    if (voice) voice.hfStart(true);
  }

  // Key handlers, listened to at the window, the document, the root element and (a moment
  // after start-up, once it exists) the body, in the capture phase: the first to see a press
  // swallows it, so the page and the browser's own paste never get it.
  let lastHotkeyAt = -Infinity;
  function onHotkey(event) {
    // pageHotkey: false once the user moved the dictation command to another key, so
    // Ctrl+Shift+V pastes as plain text on the site again.
    if (!isLocalDictationHotkey(event) || !pageHotkey()) return;
    swallow(event);
    const t = now();
    if (t - lastHotkeyAt < HOTKEY_DEBOUNCE_MS) return;
    lastHotkeyAt = t;
    toggleLocalDictation('hotkey');
  }

  function onEnter(event) {
    if (!isPlainEnter(event) || !state.recording || state.stopping) return;
    swallow(event);
    stopLocalDictation('enter');
  }

  function listenEverywhere(handler, signal) {
    const options = { capture: true, signal };
    win.addEventListener('keydown', handler, options);
    doc.addEventListener('keydown', handler, options);
    doc.documentElement.addEventListener('keydown', handler, options);
    win.setTimeout(() => {
      if (doc.body && !(signal && signal.aborted)) doc.body.addEventListener('keydown', handler, options);
    }, BODY_LISTENER_DELAY_MS);
  }

  function installLocalDictationHotkey(signal) {
    listenEverywhere(onHotkey, signal);
    log(`Dictation hotkey installed: ${TOVIK_DICTATION_HOTKEY}`);
  }

  function installEnterToStopDictation(signal) {
    listenEverywhere(onEnter, signal);
    log('Enter-to-stop dictation installed.');
  }

  // The session's end reaches the recorder through here (hfEnd). Returns what became of the
  // recording: 'none' (nothing heard, or the words were already handed over), 'discarded'
  // (the user's cancel: said in the indicator) or 'kept' (the transcription goes on and
  // placeKept says the ending with the words' fate).
  function releaseForSession(session, ending = null) {
    if (state.hfSession !== session) return 'none';
    const rec = state;
    const inFlight = rec.stopping && !rec.settled && !rec.discarded && !rec.keep;
    const live = rec.recording && !rec.stopping && Boolean(session.heard);
    const cancel = !ending || ending.cancel;
    if (!inFlight && !live) {
      if (rec.recording && !rec.stopping) {
        rec.discarded = true;
        stopLocalDictation(CANCEL_REASON);
      }
      ui.hideDictationIndicator();
      updateDictationButton('idle');
      return 'none';
    }
    if (cancel) {
      rec.discarded = true;
      dropEarly(rec);
      if (rec.hfTranscriptionAbort) {
        try {
          rec.hfTranscriptionAbort.abort();
        } catch {
          // already settled
        }
      }
      if (live) stopLocalDictation(CANCEL_REASON);
      ui.showNotice(`${ending ? ending.who : 'Tovik Dictation'}: stopped; what you said was discarded.`);
      updateDictationButton('idle');
      return 'discarded';
    }
    rec.keep = ending;
    ui.showDictationIndicator(`${ending.text || `${ending.who}: ended.`} Transcribing what you said...`, 'transcribing');
    updateDictationButton('transcribing');
    if (live) stopLocalDictation(SILENCE_REASON);
    return 'kept';
  }

  return {
    get state() {
      return state;
    },
    isBusy: () => state.recording || state.stopping || dictationStarting,
    isStarting: () => dictationStarting,
    bindVoiceMode(voiceMode) {
      voice = voiceMode;
    },
    setMicPainter(fn) {
      paintMic = typeof fn === 'function' ? fn : () => {};
    },
    indicator: ui,
    startLocalDictation,
    stopLocalDictation,
    toggleLocalDictation,
    pushDictationChunk,
    finishAtLimit,
    releaseForSession,
    loadDictationWorkletModule,
    getDictationWorkletUrl,
    setupAudioWorkletRecorder,
    installLocalDictationHotkey,
    installEnterToStopDictation,
    showDictationIndicator: ui.showDictationIndicator,
    updateDictationIndicator: ui.updateDictationIndicator,
    hideDictationIndicator: ui.hideDictationIndicator,
    start(signal) {
      installLocalDictationHotkey(signal);
      installEnterToStopDictation(signal);
    },
  };
}
