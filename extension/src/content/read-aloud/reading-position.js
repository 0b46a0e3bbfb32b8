// Where in a reply the voice is, for pause and resume, when the helper does not report it
// (an older helper, a synthesiser that tells nothing): estimated from the time since the
// helper took the utterance and the reading speed: normal speed is about 175 words a minute on both
// synthesisers (espeak-ng's default rate; SAPI's rate 0 is close to it), and the factor
// scales it. Resuming restarts the sentence the estimate falls in, so an estimate a few
// words off still repeats nothing but the start of that sentence. The reported position
// (features/read-along.js) is taken over this estimate where there is one.
export const NORMAL_WORDS_PER_MINUTE = 175;

// The offsets at which the sentences of the text begin (the first is 0): after ".", "!",
// "?" or "…" followed by white space, and after every line break.
export function sentenceStarts(text) {
  const starts = [0];
  const boundary = /[.!?\u2026]+["')\]]*\s+|\n+\s*/g;
  let match;
  while ((match = boundary.exec(text)) !== null) {
    const at = match.index + match[0].length;
    if (at < text.length && at > starts[starts.length - 1]) starts.push(at);
  }
  return starts;
}

// The offset of the word reached after `elapsedMs` at `speed` (a factor of normal).
export function estimateOffset(text, elapsedMs, speed = 1) {
  const words = Math.max(0, elapsedMs) / 60000 * NORMAL_WORDS_PER_MINUTE * speed;
  const word = /\S+/g;
  let count = 0;
  let match;
  while ((match = word.exec(text)) !== null) {
    // (the small allowance keeps a whole number of words whole after the division)
    if (count >= Math.floor(words + 1e-9)) return match.index;
    count += 1;
  }
  return text.length;
}

// The index of the sentence that holds the offset.
export function sentenceIndexAt(text, offset) {
  const starts = sentenceStarts(text);
  let index = 0;
  while (index + 1 < starts.length && starts[index + 1] <= offset) index += 1;
  return index;
}

// The text from the start of the sentence that holds the offset; empty at the end.
export function resumeFrom(text, offset) {
  if (offset >= text.length) return '';
  const starts = sentenceStarts(text);
  return text.slice(starts[sentenceIndexAt(text, offset)]);
}
