import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  estimateOffset, resumeFrom, sentenceIndexAt, sentenceStarts,
} from '../../src/content/read-aloud/reading-position.js';

const REPLY = 'Here is the answer. It has a second paragraph!\nAnd a short closing line… Done? Yes.';

test('sentences begin after end punctuation with space and after line breaks', () => {
  const starts = sentenceStarts(REPLY);
  assert.deepEqual(starts.map((at) => REPLY.slice(at, at + 6)), ['Here i', 'It has', 'And a ', 'Done? ', 'Yes.']);
  assert.deepEqual(sentenceStarts('v3.3 is out'), [0], 'a full stop inside a word ends nothing');
  assert.deepEqual(sentenceStarts(''), [0]);
});

test('the estimate: 175 words a minute times the speed', () => {
  const cases = [
    // elapsed ms, speed, the word reached
    [0, 1, 'Here'],
    [60000 / 175 * 3, 1, 'answer.'],
    [60000 / 175 * 4, 1, 'It'],
    [60000 / 175 * 2, 2, 'It'],
    [600000, 1, ''],
  ];
  for (const [ms, speed, word] of cases) {
    const at = estimateOffset(REPLY, ms, speed);
    assert.equal(REPLY.slice(at).split(/\s+/)[0], word, `${ms} ms at ${speed}x`);
  }
});

test('resume restarts the sentence that was being read; nothing at the end', () => {
  const inSecond = REPLY.indexOf('second');
  assert.equal(sentenceIndexAt(REPLY, inSecond), 1);
  assert.equal(resumeFrom(REPLY, inSecond), REPLY.slice(REPLY.indexOf('It has')));
  assert.equal(resumeFrom(REPLY, 0), REPLY);
  assert.equal(resumeFrom(REPLY, REPLY.length), '');
});
