// The real helper (ai_sayvo_server) on 127.0.0.1:5055, copied into a folder of its own with
// the helper's recording test worker installed as its speech worker: every utterance leaves
// a record file instead of sound. TOVIK_HELPER_BIN names the helper program (set by
// scripts/test-all.sh); the recording worker is found beside it in tests/, or through
// TOVIK_HELPER_TEST_WORKER.
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import {
  copyFileSync, cpSync, existsSync, mkdirSync, readdirSync, readFileSync, renameSync, statSync, writeFileSync,
} from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { waitFor } from './browser.mjs';

export function helperPrograms() {
  const helper = process.env.TOVIK_HELPER_BIN;
  if (!helper || !existsSync(helper)) {
    throw new Error('end-to-end tests need the helper program: set TOVIK_HELPER_BIN to a built ai_sayvo_server '
      + `(scripts/test-all.sh sets it to build/linux-release/bin/ai_sayvo_server)${helper ? `; not found: ${helper}` : ''}`);
  }
  const worker = process.env.TOVIK_HELPER_TEST_WORKER || path.join(path.dirname(helper), 'helper_test_worker');
  if (!existsSync(worker)) {
    throw new Error(`end-to-end tests need the helper's recording test worker; not found: ${worker} `
      + '(build the helper_test_worker target, or set TOVIK_HELPER_TEST_WORKER)');
  }
  return { helper, worker };
}

// One record of the recording worker: its arguments, one per line, then "TEXT:" and the
// utterance, then "END" once the worker ran to its end (a stopped worker never gets there).
export function parseRecord(name, content) {
  const at = content.indexOf('TEXT:');
  let text = at < 0 ? '' : content.slice(at + 5);
  const ended = text.endsWith('\nEND\n');
  if (ended) text = text.slice(0, -'END\n'.length);
  text = text.replace(/\n$/, '');
  // An empty value ("-VoiceName" with no voice) is an empty line of its own.
  const lines = (at < 0 ? content : content.slice(0, at)).split('\n');
  const option = (flag) => {
    const i = lines.indexOf(flag);
    return i >= 0 && i + 1 < lines.length ? lines[i + 1] : '';
  };
  return {
    name, text, language: option('-Language'), voice: option('-VoiceName'), speed: option('-Speed'), ended,
  };
}

function get(pathname) {
  return new Promise((resolve) => {
    const req = http.get({ host: '127.0.0.1', port: 5055, path: pathname }, (res) => {
      let body = '';
      res.on('data', (c) => {
        body += c;
      });
      res.on('end', () => resolve({ status: res.statusCode, body }));
    });
    req.on('error', () => resolve(null));
  });
}

// The transcription benchmark's model: random weights of the base.en shape whose decoder is
// steered to one fixed answer, whatever the audio. The release build writes it beside the
// helper (build/<preset>/bin); otherwise its script writes it into workDir. Returns { model, text }.
export function steeredModel(workDir) {
  const { helper } = helperPrograms();
  let inputs = path.join(path.dirname(helper), 'transcribe-bench-inputs');
  if (!existsSync(path.join(inputs, 'expected.txt'))) {
    inputs = path.join(workDir, 'steered-model');
    const script = fileURLToPath(new URL('../../../../src/helper/tests/make_transcribe_bench_inputs.py', import.meta.url));
    const made = spawnSync('python3', [script, path.join(inputs, 'model'), path.join(inputs, 'speech.wav'),
      path.join(inputs, 'expected.txt')], { encoding: 'utf8' });
    if (made.status !== 0) throw new Error(`cannot make the steered model: ${made.stderr || made.error}`);
  }
  return { model: path.join(inputs, 'model'), text: readFileSync(path.join(inputs, 'expected.txt'), 'utf8').trim() };
}

// A fake microphone that plays one spoken sentence per capture (1 s of silence, the speech,
// 6 s of silence; the file starts again for every new capture) and the steered model that
// transcribes it. Returns { model, text, browserArgs }.
export function spokenMicrophone(workDir) {
  const { model, text } = steeredModel(workDir);
  const raw = path.join(workDir, 'speech-raw.wav');
  const mic = path.join(workDir, 'mic.wav');
  execFileSync('espeak-ng', ['-v', 'en', '-w', raw, 'Please tell me a short story about a friendly robot.']);
  execFileSync('sox', [raw, '-r', '48000', '-c', '1', '-b', '16', mic, 'pad', '1.0', '6.0']);
  return {
    model,
    text,
    browserArgs: ['--use-fake-ui-for-media-stream', '--use-fake-device-for-media-stream', `--use-file-for-fake-audio-capture=${mic}`],
  };
}

// Installs a model folder where the helper finds a downloaded one: the hub cache layout in
// whisper-models beside the program.
function installModel(dir, name, modelFolder) {
  const root = path.join(dir, 'whisper-models', `models--Systran--faster-whisper-${name}`);
  const revision = '0123456789abcdef0123456789abcdef01234567';
  mkdirSync(path.join(root, 'refs'), { recursive: true });
  writeFileSync(path.join(root, 'refs', 'main'), revision);
  cpSync(modelFolder, path.join(root, 'snapshots', revision), { recursive: true });
}

// options: language (the stored language), dictationModel (a model folder installed as
// base.en, the English dictation model), args (more helper options).
export async function startRealHelper(workDir, { language, dictationModel, args = [] } = {}) {
  const { helper, worker } = helperPrograms();
  const dir = path.join(workDir, 'helper');
  mkdirSync(dir, { recursive: true });
  const program = path.join(dir, 'ai_sayvo_server');
  copyFileSync(helper, program);
  copyFileSync(worker, path.join(dir, 'speech_worker'));
  // The engine's data files (the voice-activity weights) travel with the program.
  for (const name of readdirSync(path.dirname(helper))) {
    if (name.endsWith('.bin')) copyFileSync(path.join(path.dirname(helper), name), path.join(dir, name));
  }
  if (dictationModel) installModel(dir, 'base.en', dictationModel);
  const languageFile = path.join(dir, 'language-selection.txt');
  // Written the way the tray writes it: whole, through a temporary file and a rename.
  const setLanguageFile = (code) => {
    const temp = path.join(dir, `.tovik-language-test-${process.pid}`);
    writeFileSync(temp, `${code}\r\n`);
    renameSync(temp, languageFile);
  };
  if (language) setLanguageFile(language);

  const lines = [];
  // The helper fetches a missing speech model in the background: from nowhere here (a
  // closed loopback port), never from the public hub.
  const env = { ...process.env, HF_ENDPOINT: process.env.HF_ENDPOINT || 'http://127.0.0.1:9' };
  const child = spawn(program, ['--port', '5055', ...args], { cwd: dir, env, stdio: ['ignore', 'pipe', 'pipe'] });
  let pending = '';
  const take = (chunk) => {
    pending += chunk;
    const parts = pending.split('\n');
    pending = parts.pop();
    lines.push(...parts);
  };
  child.stdout.setEncoding('utf8').on('data', take);
  child.stderr.setEncoding('utf8').on('data', take);
  const exited = new Promise((resolve) => child.once('exit', resolve));

  await waitFor(async () => {
    if (child.exitCode !== null) throw new Error(`the helper ended at start:\n${lines.join('\n')}`);
    const res = await get('/health');
    return res && res.status === 200;
  }, { timeout: 15000, what: 'the helper to answer /health' });

  const recordsDir = path.join(dir, 'records');
  const recordNames = () => (existsSync(recordsDir) ? readdirSync(recordsDir).filter((f) => f.endsWith('.txt')) : []);
  const utterances = () => recordNames()
    .map((f) => ({ f, at: statSync(path.join(recordsDir, f)).birthtimeMs }))
    .sort((a, b) => a.at - b.at || a.f.localeCompare(b.f, 'en', { numeric: true }))
    .map(({ f }) => parseRecord(f, readFileSync(path.join(recordsDir, f), 'utf8')));

  return {
    dir,
    pid: child.pid,
    lines,
    setLanguageFile,
    count: (text) => lines.filter((l) => l.includes(text)).length,
    records() {
      return recordNames().map((f) => readFileSync(path.join(recordsDir, f), 'utf8'));
    },
    // Every utterance so far, oldest first, parsed.
    utterances,
    // A mark to ask later what was spoken after it.
    mark: () => new Set(recordNames()),
    utterancesSince: (mark) => utterances().filter((u) => !mark.has(u.name)),
    // The stops the helper carried out ("/stop" requests it answered).
    stops: () => lines.filter((l) => l.includes('VOICE STOPPED')).length,
    async playbackStatus() {
      const res = await get('/playback-status');
      return res && res.status === 200 ? JSON.parse(res.body) : null;
    },
    async stop() {
      if (child.exitCode === null) child.kill('SIGTERM');
      const timer = setTimeout(() => child.kill('SIGKILL'), 5000);
      await exited;
      clearTimeout(timer);
    },
  };
}
