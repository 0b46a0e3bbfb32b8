// Where "Re-read from here" starts: the reply's text as one string (its text nodes in
// order), the offset of the pointer in it, the word the user meant and the page position
// of any offset. Only reads the page.

const SPACE = /\s/;

// The candidate's whole text, exactly as its text nodes hold it.
export function fullTextOf(el) {
  try {
    const range = el.ownerDocument.createRange();
    range.selectNodeContents(el);
    return range.toString();
  } catch {
    return '';
  }
}

// The length of the text from the element's start to the caret, clamped to the full text.
export function clickOffsetOf(el, caret, fullLength) {
  try {
    const range = el.ownerDocument.createRange();
    range.setStart(el, 0);
    range.setEnd(caret.node, caret.offset);
    return Math.max(0, Math.min(fullLength, range.toString().length));
  } catch {
    return -1;
  }
}

// The maximal run of non-white-space characters holding index i, or null.
export function tokenAt(text, i) {
  if (!Number.isInteger(i) || i < 0 || i >= text.length || SPACE.test(text[i])) return null;
  let start = i;
  let end = i + 1;
  while (start > 0 && !SPACE.test(text[start - 1])) start -= 1;
  while (end < text.length && !SPACE.test(text[end])) end += 1;
  return { start, end };
}

// The words the pointer may mean, without repeats, in order of preference: the one at the
// offset, the one just before it, the next word after it, the last word before it.
export function candidateTokens(text, offset) {
  let next = offset;
  while (next < text.length && SPACE.test(text[next])) next += 1;
  let previous = Math.min(offset, text.length) - 1;
  while (previous >= 0 && SPACE.test(text[previous])) previous -= 1;
  const tokens = [];
  for (const i of [offset, offset - 1, next, previous]) {
    const token = tokenAt(text, i);
    if (token && !tokens.some((t) => t.start === token.start)) tokens.push(token);
  }
  return tokens;
}

// Distance of a pointer from a box: vertical distance counts 16 times (4 squared) so that
// the pointer stays on its own visual line when it sits in the gap at a wrapped line's end.
export function pointScore(rect, x, y) {
  const dx = x < rect.left ? rect.left - x : x > rect.right ? x - rect.right : 0;
  const dy = y < rect.top ? rect.top - y : y > rect.bottom ? y - rect.bottom : 0;
  return 16 * dy * dy + dx * dx;
}

// The token nearest the pointer over all its boxes; the earlier one on a tie, and the first
// one when no token has a box or there is no pointer position. rectsOf(token) gives boxes.
export function chooseToken(tokens, rectsOf, x, y) {
  if (!tokens.length) return null;
  if (!Number.isFinite(x) || !Number.isFinite(y)) return tokens[0];
  let best = null;
  let bestScore = Infinity;
  for (const token of tokens) {
    for (const rect of rectsOf(token)) {
      const score = pointScore(rect, x, y);
      if (score < bestScore) {
        best = token;
        bestScore = score;
      }
    }
  }
  return best || tokens[0];
}

// The text node and offset inside it of a text offset of root. An offset on a boundary maps
// to the end of the earlier node; one beyond the end to the end of the last node.
export function getReadFromHereDomPosition(root, offset) {
  try {
    const doc = root.ownerDocument || root;
    const walker = doc.createTreeWalker(root, 4 /* text nodes */);
    let seen = 0;
    let last = null;
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const end = seen + node.data.length;
      if (end >= offset) return { node, offset: Math.max(0, offset - seen) };
      seen = end;
      last = node;
    }
    return last ? { node: last, offset: last.data.length } : null;
  } catch {
    return null;
  }
}

// A page range over [start, end) of root's text, or null.
export function rangeOver(root, start, end) {
  const from = getReadFromHereDomPosition(root, start);
  const to = getReadFromHereDomPosition(root, end);
  if (!from || !to) return null;
  try {
    const range = (root.ownerDocument || root).createRange();
    range.setStart(from.node, from.offset);
    range.setEnd(to.node, to.offset);
    return range;
  } catch {
    return null;
  }
}

function rangeRects(range) {
  try {
    return [...range.getClientRects()].filter((r) => r.width > 0 || r.height > 0);
  } catch {
    return [];
  }
}

// The start word under the pointer: { start, end, offset, text } in the candidate's full
// text, or null. x and y are the pointer's position (optional).
export function getReadFromHereStartWordBounds(candidate, caret, x, y) {
  const el = candidate && candidate.el;
  if (!el || !caret || !caret.node) return null;
  if (caret.node !== el && !el.contains(caret.node)) return null;
  const text = fullTextOf(el);
  if (!text.trim()) return null;
  const offset = clickOffsetOf(el, caret, text.length);
  if (offset < 0) return null;
  const tokens = candidateTokens(text, offset);
  if (!tokens.length) return null;
  const rectsOf = (token) => {
    const range = rangeOver(el, token.start, token.end);
    return range ? rangeRects(range) : [];
  };
  const token = chooseToken(tokens, rectsOf, x, y);
  return { start: token.start, end: token.end, offset, text };
}

// The reply from the chosen word to its end, before cleaning; the click offset moved past
// white space when no word was chosen.
export function textFromStart(text, bounds, offset) {
  let start = bounds && Number.isInteger(bounds.start) && bounds.start >= 0 && bounds.start < text.length ? bounds.start : -1;
  if (start < 0) {
    start = Math.max(0, Math.min(offset, text.length));
    while (start < text.length && SPACE.test(text[start])) start += 1;
  }
  return text.slice(start);
}
