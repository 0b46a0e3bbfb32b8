// Where "Re-read from here" starts: the reply's text as one string, the offset of the
// pointer in it, the word the user meant and the page position of any offset. Only reads
// the page.
//
// The text is the reply's text nodes in document order, with a line break added at the
// edges of block elements (paragraphs, list items, headings...) where the page itself has
// no white space: markup such as <li>one</li><li>two</li> must not become the word
// "onetwo". Offsets count in this text; the added breaks belong to no node.

const SPACE = /\s/;
const BLOCKS = new Set(['ADDRESS', 'ARTICLE', 'ASIDE', 'BLOCKQUOTE', 'BR', 'DD', 'DETAILS', 'DIV', 'DL', 'DT', 'FIGCAPTION',
  'FIGURE', 'FOOTER', 'H1', 'H2', 'H3', 'H4', 'H5', 'H6', 'HEADER', 'HR', 'LI', 'MAIN', 'NAV', 'OL', 'P', 'PRE', 'SECTION',
  'SUMMARY', 'TABLE', 'TBODY', 'TD', 'TH', 'THEAD', 'TR', 'UL']);

// { text, segments: [{ node, start, end }] } of an element.
export function buildTextMap(el) {
  let text = '';
  const segments = [];
  const separate = () => {
    if (text && !SPACE.test(text[text.length - 1])) text += '\n';
  };
  const walk = (node) => {
    if (node.nodeType === 3) {
      segments.push({ node, start: text.length, end: text.length + node.data.length });
      text += node.data;
      return;
    }
    if (node.nodeType !== 1) return;
    const block = BLOCKS.has(node.tagName);
    if (block) separate();
    for (let child = node.firstChild; child; child = child.nextSibling) walk(child);
    if (block) separate();
  };
  try {
    for (let child = el.firstChild; child; child = child.nextSibling) walk(child);
  } catch {
    return { text: '', segments: [] };
  }
  return { text, segments };
}

export function fullTextOf(el) {
  return buildTextMap(el).text;
}

// The offset of a caret (node and offset, as the caret services give it) in the map's text,
// clamped to it; -1 when it cannot be placed.
export function clickOffsetOf(map, caret) {
  const { segments, text } = map;
  const inText = segments.find((s) => s.node === caret.node);
  if (inText) return Math.max(0, Math.min(text.length, inText.start + Math.min(caret.offset, inText.end - inText.start)));
  try {
    // An element boundary: the first text node at or after it.
    const doc = caret.node.ownerDocument || caret.node;
    const at = doc.createRange();
    at.setStart(caret.node, caret.offset);
    at.collapse(true);
    const next = segments.find((s) => at.comparePoint(s.node, 0) >= 0);
    return next ? next.start : text.length;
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

// The text node and offset inside it of a text offset: an offset on a boundary (or on an
// added line break) maps to the end of the earlier node; one beyond the end to the end of
// the last node. root: the element, or its text map.
export function getReadFromHereDomPosition(root, offset) {
  const map = root && Array.isArray(root.segments) ? root : buildTextMap(root);
  const { segments } = map;
  if (!segments.length) return null;
  let earlier = null;
  for (const s of segments) {
    if (s.start > offset) break;
    if (s.end >= offset) return { node: s.node, offset: offset - s.start };
    earlier = s;
  }
  const s = earlier || segments[0];
  return earlier ? { node: s.node, offset: s.end - s.start } : { node: s.node, offset: 0 };
}

// A page range over [start, end) of the map's text, or null.
export function rangeOver(map, start, end) {
  const from = getReadFromHereDomPosition(map, start);
  const to = getReadFromHereDomPosition(map, end);
  if (!from || !to) return null;
  try {
    const range = from.node.ownerDocument.createRange();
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

// The start word under the pointer: { start, end, offset, text, map } in the candidate's
// text, or null. x and y are the pointer's position (optional).
export function getReadFromHereStartWordBounds(candidate, caret, x, y) {
  const el = candidate && candidate.el;
  if (!el || !caret || !caret.node) return null;
  if (caret.node !== el && !el.contains(caret.node)) return null;
  const map = buildTextMap(el);
  const { text } = map;
  if (!text.trim()) return null;
  const offset = clickOffsetOf(map, caret);
  if (offset < 0) return null;
  const tokens = candidateTokens(text, offset);
  if (!tokens.length) return null;
  const rectsOf = (token) => {
    const range = rangeOver(map, token.start, token.end);
    return range ? rangeRects(range) : [];
  };
  const token = chooseToken(tokens, rectsOf, x, y);
  return { start: token.start, end: token.end, offset, text, map };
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
