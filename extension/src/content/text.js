// Pure text functions: reply hygiene, speech preparation and the reply-language guess.
// None of them touches the page or the network, and none throws.
import { TOVIK_TTS_PROFILE_SETS, stripMarks } from './language/language-profiles.js';

const BULLET_ONLY = /^[.\s\u2022\u00b7\u25cf\u25cb\u25cc\u25cd\u25e6]+$/;

export function isBulletOnly(text) {
  return BULLET_ONLY.test(String(text ?? ''));
}

export function cleanText(text) {
  let t = String(text ?? '').replace(/\r/g, '');
  // ChatGPT's reasoning-time divider ("Thought for 12s") is not part of the answer.
  if (/^thought for/i.test(t)) t = t.replace(/^[^\n]*\s*/, '');
  return t.replace(/\n{3,}/g, '\n\n').trim();
}

// A dictated transcript is speech, not a reply: only line ends, control characters and
// surrounding white space are tidied (a dictation may well begin "Thought for ...").
export function cleanSpeechText(text) {
  return String(text ?? '')
    .replace(/\r\n?/g, '\n')
    .replace(/[\u0000-\u0008\u000b\u000c\u000e-\u001f\u007f]/g, '')
    .replace(/\n{3,}/g, '\n\n')
    .trim();
}

export function normalize(text) {
  return cleanText(text)
    .replace(/\s+/g, ' ')
    .replace(/[\u201c\u201d]/g, '"')
    .replace(/[\u2018\u2019]/g, "'")
    .trim()
    .toLowerCase();
}

export function fingerprint(text) {
  return normalize(text).slice(0, 500);
}

const UI_LABELS = new Set([
  'copy', 'copied', 'retry', 'regenerate', 'regenerate response', 'share', 'edit', 'like', 'dislike',
  'listen', 'read aloud', 'google', 'gemini', 'stop', 'send', 'sources', 'show thinking', 'hide thinking',
  'thinking', 'analyzing', 'loading',
]);

export function cleanCandidateText(text) {
  return cleanText(text)
    .split('\n')
    .map((line) => line.trim())
    .filter((line) => {
      const n = normalize(line);
      return n !== '' && !isBulletOnly(n) && !UI_LABELS.has(n);
    })
    .join('\n')
    .trim();
}

const JUNK_LEADS = ['thinking', 'thought for', 'analyzing', 'working', 'loading', 'searching', 'updating memory'];

export function isJunkText(text) {
  const t = normalize(text);
  if (t.length < 2 || isBulletOnly(t)) return true;
  return JUNK_LEADS.some((lead) => t.startsWith(lead));
}

// UTF-8 text that was decoded as Windows-1252 ("â€™" for a right quote), then the
// typographic signs the Windows voices would read out as words. Order matters: the
// three-character sequences come before the bare "â€" prefix.
const TTS_REPLACEMENTS = [
  [/\u00e2\u20ac\u2122/g, "'"],
  [/\u00e2\u20ac\u02dc/g, "'"],
  [/\u00e2\u20ac\u0153/g, '"'],
  [/\u00e2\u20ac\ufffd/g, '"'],
  [/\u00e2\u20ac\u009d/g, '"'],
  [/\u00e2\u20ac\u201c/g, '-'],
  [/\u00e2\u20ac\u00a6/g, '...'],
  [/\u00e2\u20ac/g, '-'],
  [/\u00e2\u201e\u00a2/g, ''],
  [/\u00c2 /g, ' '],
  [/\u00c2/g, ''],
  [/[\u2018\u2019\u201a\u201b]/g, "'"],
  [/[\u201c\u201d\u201e\u201f]/g, '"'],
  [/[\u2013\u2014\u2015\u2212]/g, '-'],
  [/\u2026/g, '...'],
  [/\u00a0/g, ' '],
  [/[\u2122\u00ae\u00a9\u20ac]/g, ''],
];

export function cleanForTts(text) {
  let t = String(text ?? '');
  for (const [pattern, replacement] of TTS_REPLACEMENTS) t = t.replace(pattern, replacement);
  t = t
    .replace(/\bLET'?S GO\b/g, "Let's go")
    .replace(/\blets go\b/gi, "Let's go")
    .replace(/\b[vV](\d+)\.(\d+)\b/g, 'version $1 point $2');
  t = t.normalize('NFKD').replace(/[^\t\n\r\x20-\x7e]/g, '');
  return t.replace(/[ \t]{2,}/g, ' ').trim();
}

export function cleanMultilingualForTts(text) {
  return String(text ?? '')
    .replace(/[\u0000-\u0008\u000b\u000c\u000e-\u001f\u007f]/g, '')
    .replace(/\u00a0/g, ' ')
    .replace(/[ \t]{2,}/g, ' ')
    .trim();
}

const SCRIPT_RANGES = {
  hangul: [0xac00, 0xd7af],
  kana: [0x3040, 0x30ff],
  han: [0x3400, 0x9fff],
  arabic: [0x0600, 0x06ff],
  cyrillic: [0x0400, 0x052f],
  devanagari: [0x0900, 0x097f],
};

function countScripts(sample) {
  const counts = { hangul: 0, kana: 0, han: 0, arabic: 0, cyrillic: 0, devanagari: 0 };
  for (let i = 0; i < sample.length; i += 1) {
    const c = sample.charCodeAt(i);
    for (const [name, [lo, hi]] of Object.entries(SCRIPT_RANGES)) {
      if (c >= lo && c <= hi) counts[name] += 1;
    }
  }
  return counts;
}

export function detectTovikResponseLanguage(text) {
  const sample = String(text ?? '')
    .replace(/```[\s\S]*?```/g, ' ')
    .replace(/`[^`]*`/g, ' ')
    .replace(/https?:\/\/\S*/g, ' ')
    .slice(0, 4500);
  const letters = (sample.match(/\p{L}/gu) || []).length;
  if (letters < 5) return 'auto';

  const s = countScripts(sample);
  const substantial = (n) => n >= 4 && n >= 0.24 * letters;
  if (substantial(s.hangul)) return 'ko';
  if (substantial(s.kana)) return 'ja';
  if (substantial(s.devanagari)) return 'hi';
  if (substantial(s.cyrillic)) return 'ru';
  if (substantial(s.arabic)) return 'ar';
  // Han alone can be Chinese or Japanese; Japanese text nearly always has kana.
  if (substantial(s.han) && s.kana === 0) return 'zh';
  const nonLatin = s.hangul + s.kana + s.han + s.arabic + s.cyrillic + s.devanagari;
  if (nonLatin > 0.25 * letters) return 'auto';

  const tokens = stripMarks(sample.toLowerCase()).match(/[a-z\u0131]+/g) || [];
  if (tokens.length < 4) return 'auto';

  const scored = TOVIK_TTS_PROFILE_SETS.map((profile, row) => {
    let score = 0;
    let hits = 0;
    let distinctHits = 0;
    for (const token of tokens) {
      if (profile.distinct.has(token)) {
        score += 3;
        hits += 1;
        distinctHits += 1;
      } else if (profile.common.has(token)) {
        score += 1;
        hits += 1;
      }
    }
    return { code: profile.code, row, score, hits, distinctHits };
  });
  scored.sort((a, b) => b.score - a.score || a.row - b.row);
  const [best, runnerUp] = scored;
  if (best.score < 6 || best.hits < 3 || best.score - runnerUp.score < 3) return 'auto';
  if (tokens.length < 10 && best.distinctHits < 2) return 'auto';
  if (best.score < 0.16 * tokens.length) return 'auto';
  return best.code;
}
