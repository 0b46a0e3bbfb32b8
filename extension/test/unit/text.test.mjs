import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  cleanText, normalize, fingerprint, cleanCandidateText, isJunkText, cleanForTts,
  cleanMultilingualForTts, detectTovikResponseLanguage,
} from '../../src/content/text.js';
import { TOVIK_TTS_PROFILE_SETS } from '../../src/content/language/language-profiles.js';

function table(fn, rows) {
  for (const [input, expected] of rows) {
    assert.deepEqual(fn(input), expected, `input ${JSON.stringify(input)}`);
  }
}

test('cleanText', () => {
  table(cleanText, [
    ['Thought for 12s\n\n\n\nThe answer.', 'The answer.'],
    ['THOUGHT FOR a while\r\n  Answer', 'Answer'],
    ['Intro. Thought for 12s, then more.', 'Intro. Thought for 12s, then more.'],
    ['a\r\nb', 'a\nb'],
    ['one\n\n\n\n\ntwo', 'one\n\ntwo'],
    ['  padded  ', 'padded'],
    [undefined, ''],
    [null, ''],
  ]);
});

test('normalize and fingerprint', () => {
  table(normalize, [
    ['  Hello\n  \u201cWorld\u201d  ', 'hello "world"'],
    ['It\u2019s \u2018fine\u2019', "it's 'fine'"],
    ['A\tB\n\nC', 'a b c'],
  ]);
  const long = `${'x'.repeat(500)}${'y'.repeat(1500)}`;
  assert.equal(fingerprint(long), 'x'.repeat(500));
  assert.equal(fingerprint(long), fingerprint(`${'x'.repeat(500)}${'z'.repeat(1500)}`));
  assert.notEqual(fingerprint('a'), fingerprint('b'));
});

test('cleanCandidateText drops labels and bullet lines', () => {
  table(cleanCandidateText, [
    ['Copy\nThe answer line.\n\u2022 \u2022 \u2022\nRetry', 'The answer line.'],
    ['  Show thinking \nReal text\n...\n\nRegenerate response', 'Real text'],
    ['Stopwatch is not a label\nSTOP', 'Stopwatch is not a label'],
  ]);
});

test('isJunkText', () => {
  table(isJunkText, [
    ['Thinking...', true],
    ['Searching the web', true],
    ['Working memory', true],
    ['Analyzing images', true],
    ['Updating memory', true],
    ['Thought for 3s', true],
    ['.', true],
    ['', true],
    ['x', true],
    ['\u2022 \u25cf', true],
    ['OK', false],
    ['Here is the plan', false],
  ]);
});

test('cleanForTts', () => {
  table(cleanForTts, [
    ['It\u00e2\u20ac\u2122s', "It's"],
    ['\u00e2\u20ac\u0153q\u00e2\u20ac\ufffd', '"q"'],
    ['a\u00e2\u20ac\u009db', 'a"b'],
    ['wait\u00e2\u20ac\u00a6', 'wait...'],
    ['a \u00e2\u20ac\u201c b', 'a - b'],
    ['a\u00e2\u20acb', 'a-b'],
    ['Brand\u00e2\u201e\u00a2', 'Brand'],
    ['x\u00c2 y\u00c2z', 'x yz'],
    ['one\u2014two \u2212 three', 'one-two - three'],
    ['\u201eLow\u201f \u201aquote\u201b', '"Low" \'quote\''],
    ['Wait\u2026', 'Wait...'],
    ['no\u00a0break', 'no break'],
    ['Acme\u2122 \u00ae\u00a9 5\u20ac', 'Acme 5'],
    ['LET\'S GO now', "Let's go now"],
    ['LETS GO', "Let's go"],
    ['lets go', "Let's go"],
    ['LeTs Go', "Let's go"],
    ['Use v2.5 today', 'Use version 2 point 5 today'],
    ['Release V3.2.1', 'Release version 3 point 2.1'],
    ['nav2.5', 'nav2.5'],
    ['caf\u00e9 na\u00efve', 'cafe naive'],
    ['\u041f\u0440\u0438\u0432\u0435\u0442 \u043c\u0438\u0440', ''],
    ['a  \t b', 'a b'],
    ['keep\nlines', 'keep\nlines'],
  ]);
});

test('cleanMultilingualForTts', () => {
  table(cleanMultilingualForTts, [
    ['\u041f\u0440\u0438\u0432\u0435\u0442, \u043c\u0438\u0440!', '\u041f\u0440\u0438\u0432\u0435\u0442, \u043c\u0438\u0440!'],
    ['a\u00a0b', 'a b'],
    ['x\u0000\u0007y\u000b\u000c\u001f\u007fz', 'xyz'],
    ['tab\tand\nline\r', 'tab\tand\nline'],
    ['  \u65e5\u672c   \u8a9e  ', '\u65e5\u672c \u8a9e'],
  ]);
});

test('profile sets strip accents and collapse duplicates', () => {
  const it = TOVIK_TTS_PROFILE_SETS.find((p) => p.code === 'it');
  assert.ok(it.distinct.has('perche'));
  const tr = TOVIK_TTS_PROFILE_SETS.find((p) => p.code === 'tr');
  assert.ok(tr.distinct.has('tesekkur'));
  assert.ok(tr.distinct.has('yarın'), 'dotless i survives decomposition');
  assert.deepEqual(TOVIK_TTS_PROFILE_SETS.map((p) => p.code), ['en', 'it', 'es', 'fr', 'de', 'pt', 'nl', 'pl', 'tr']);
});

test('detectTovikResponseLanguage', () => {
  table(detectTovikResponseLanguage, [
    ['\uc548\ub155\ud558\uc138\uc694, \ub9cc\ub098\uc11c \ubc18\uac11\uc2b5\ub2c8\ub2e4.', 'ko'],
    ['\u042d\u0442\u043e \u043f\u0440\u043e\u0441\u0442\u043e\u0439 \u0442\u0435\u043a\u0441\u0442 \u043d\u0430 \u0440\u0443\u0441\u0441\u043a\u043e\u043c \u044f\u0437\u044b\u043a\u0435 \u0441 API.', 'ru'],
    ['\u8fd9\u662f\u4e00\u4e2a\u5173\u4e8e\u673a\u5668\u5b66\u4e60\u7684\u4e2d\u6587\u6bb5\u843d\u3002', 'zh'],
    ['\u3053\u308c\u306f\u65e5\u672c\u8a9e\u306e\u6587\u7ae0\u3067\u3059\u3002\u6a5f\u68b0\u5b66\u7fd2\u306b\u3064\u3044\u3066\u3002', 'ja'],
    ['\u092f\u0939 \u090f\u0915 \u0939\u093f\u0902\u0926\u0940 \u0935\u093e\u0915\u094d\u092f \u0939\u0948\u0964', 'hi'],
    ['\u0647\u0630\u0647 \u062c\u0645\u0644\u0629 \u0639\u0631\u0628\u064a\u0629 \u0642\u0635\u064a\u0631\u0629.', 'ar'],
    ['Hola, gracias por todo. Quiero saber si t\u00fa tambi\u00e9n puedes venir con la familia.', 'es'],
    ['Ich habe heute wirklich keine Zeit, aber die Arbeit mit dem Team ist gut und wir sind auf dem Weg.', 'de'],
    ['Thanks, here is what you should do because it really helps with the setup of the project.', 'en'],
    ['Bonjour, merci beaucoup pour votre aide, nous sommes vraiment contents de la solution.', 'fr'],
    ['Ciao, grazie mille per questo, sono molto contento della soluzione che abbiamo trovato.', 'it'],
    ['Tak!', 'auto'],
    ['Blue green orange purple', 'auto'],
    ['```js\nconst hello = "thanks please because";\nconsole.log(hello);\n```', 'auto'],
    ['See `hello thanks please because should would` at https://example.com/hello/thanks/please/today', 'auto'],
    ['\u041f\u0440\u0438\u0432\u0435\u0442 \u4f60\u597d \uc548\ub155 and a few English words here', 'auto'],
    ['', 'auto'],
    [undefined, 'auto'],
  ]);
});

test('detectTovikResponseLanguage margins and ties', () => {
  // English and French tie on score: too close to call.
  assert.equal(detectTovikResponseLanguage('hello bonjour the les words'), 'auto');
  // A short text needs two distinct clues.
  assert.equal(detectTovikResponseLanguage('the and you are with from'), 'auto');
  // Many neutral tokens dilute the score below the ratio.
  const diluted = `hello thanks ${'zzz '.repeat(40)}`;
  assert.equal(detectTovikResponseLanguage(diluted), 'auto');
});
