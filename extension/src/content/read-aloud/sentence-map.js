// Read-along: where each sentence of the spoken text lies in the reply on the page. The
// spoken text is the reply cleaned for the voice (markdown gone, code left out or kept,
// "v3.3" spoken as "version 3 point 3", accents folded for an English voice), so its words
// are matched to the words of the reply's text in order: a spoken word that was rewritten
// matches nothing and is passed over, a word of the page that was not spoken (a code block,
// a list marker) is skipped. A sentence covers the page from its first matched word to the
// end of its last. Only reads strings: the page text is read-from-here-text.js's text map.
import { sentenceStarts } from './reading-position.js';

const WORD = /[\p{L}\p{N}]+/gu;
// How far ahead of the last match a word is looked for before it counts as unspoken text
// of the page; a jump further than a few words must be confirmed by the next spoken word.
const LOOK_AHEAD = 400;
const NEAR = 3;
const CONFIRM_WITHIN = 6;
// The first word is placed where most of the words after it follow on the page too.
const FIRST_RUN = 4;

// The comparable form of a word: no accents, lower case.
export function wordKey(word) {
  return word.normalize('NFKD').replace(/\p{M}/gu, '').toLowerCase();
}

// [{ key, start, end }] of a text.
export function wordsOf(text) {
  const out = [];
  for (const match of String(text).matchAll(WORD)) {
    const key = wordKey(match[0]);
    if (key) out.push({ key, start: match.index, end: match.index + match[0].length });
  }
  return out;
}

// The sentences of the spoken text: [{ start, end }], end exclusive, trailing white space
// left out.
export function spokenSentences(spoken) {
  const starts = sentenceStarts(spoken);
  return starts.map((start, i) => {
    let end = i + 1 < starts.length ? starts[i + 1] : spoken.length;
    while (end > start && /\s/.test(spoken[end - 1])) end -= 1;
    return { start, end };
  });
}

// Where in `page` the word `spokenWords[i]` is, searching from `from`: the index in
// `pageWords`, or -1. A far match counts only when the next spoken word follows it closely.
function findWord(spokenWords, i, pageWords, from, limit) {
  const key = spokenWords[i].key;
  const next = spokenWords[i + 1];
  for (let j = from; j < pageWords.length && j < limit; j += 1) {
    if (pageWords[j].key !== key) continue;
    if (j - from <= NEAR || !next) return j;
    for (let k = j + 1; k < pageWords.length && k <= j + CONFIRM_WITHIN; k += 1) {
      if (pageWords[k].key === next.key) return j;
    }
  }
  return -1;
}

// Where the first spoken word `spokenWords[i]` is: of the page's places for it (from `from`
// on), the one the next few spoken words follow best; the earliest on a tie; -1 if none.
function placeFirst(spokenWords, i, pageWords, from) {
  let best = -1;
  let bestRun = -1;
  for (let j = from; j < pageWords.length; j += 1) {
    if (pageWords[j].key !== spokenWords[i].key) continue;
    let run = 0;
    for (let k = 1; k <= FIRST_RUN && i + k < spokenWords.length && j + k < pageWords.length; k += 1) {
      if (spokenWords[i + k].key === pageWords[j + k].key) run += 1;
    }
    if (run > bestRun) {
      best = j;
      bestRun = run;
    }
  }
  return best;
}

// The page span of each sentence of `spoken`: [{ start, end, pageStart, pageEnd }] with
// pageStart/pageEnd offsets into `page` (-1 when no word of the sentence was found).
// startHint: a page offset the text is known to begin at or after (a read from a sentence).
export function mapSentences(spoken, page, startHint = 0) {
  const sentences = spokenSentences(String(spoken));
  const spokenWords = wordsOf(spoken);
  const pageWords = wordsOf(page);
  let cursor = 0;
  while (cursor < pageWords.length && pageWords[cursor].start < startHint) cursor += 1;
  let anchored = false;
  let w = 0;
  return sentences.map((sentence) => {
    let pageStart = -1;
    let pageEnd = -1;
    for (; w < spokenWords.length && spokenWords[w].start < sentence.end; w += 1) {
      if (spokenWords[w].start < sentence.start) continue;
      const j = anchored ? findWord(spokenWords, w, pageWords, cursor, cursor + LOOK_AHEAD)
        : placeFirst(spokenWords, w, pageWords, cursor);
      if (j < 0) continue;
      anchored = true;
      cursor = j + 1;
      if (pageStart < 0) pageStart = pageWords[j].start;
      pageEnd = pageWords[j].end;
    }
    if (pageEnd >= 0) {
      // What follows its last word on the line up to the next word (closing punctuation,
      // quotes, an emoji) belongs to it; white space at the end does not.
      while (pageEnd < page.length && page[pageEnd] !== '\n' && !/[\p{L}\p{N}]/u.test(page[pageEnd])) pageEnd += 1;
      while (pageEnd > pageStart && /\s/.test(page[pageEnd - 1])) pageEnd -= 1;
    }
    return { start: sentence.start, end: sentence.end, pageStart, pageEnd };
  });
}

// The index of the sentence the offset falls in (the last one at or past the end).
export function sentenceAt(map, offset) {
  let index = 0;
  while (index + 1 < map.length && map[index + 1].start <= offset) index += 1;
  return index;
}

// The sentence whose page span holds the page offset (its end included: a click past the
// end of a line places the caret there), or -1.
export function sentenceAtPage(map, pageOffset) {
  return map.findIndex((s) => s.pageStart >= 0 && pageOffset >= s.pageStart && pageOffset <= s.pageEnd);
}
