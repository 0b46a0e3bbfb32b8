// Runs in a mock chat page: builds a long conversation with the mock site's own markup, then
// times read-along's work: the start of a reading (the reply picked among all replies on the
// page, its text map and sentence map) and one progress update (the sentence's range and the
// highlight replaced), with the layout the browser is asked for right after the update.
import { createPageReader } from '../src/content/connectors/start.js';
import { createManualReadCandidates } from '../src/content/features/repeat-candidates.js';
import { buildTextMap, rangeOver } from '../src/content/features/read-from-here-text.js';
import { pickReply } from '../src/content/features/read-along.js';
import { mapSentences } from '../src/content/read-aloud/sentence-map.js';
import { findSite } from '../src/content/sites/registry.js';
import { cleanForTts, cleanText } from '../src/content/text.js';
import { fillConversation, summary } from './driver-support.js';

const READ_ALONG_REPLY = 'Here is a considered answer with some detail about the question.\n'
  + 'It goes on for a second paragraph, long enough to look like a real reply from the assistant. '
  + 'It has a few sentences in it. Each of them is read in turn.\n'
  + 'And it closes with a third paragraph that sums it up.';

const frame = () => new Promise((resolve) => { requestAnimationFrame(() => resolve()); });

export async function run({ turns, samples, warmup }) {
  const mock = window.__mock;
  const a = mock.adapter;
  const site = findSite(location.hostname);
  fillConversation(a, turns, READ_ALONG_REPLY);
  const page = createPageReader({ window, site, voiceSession: { current: () => null }, findPromptInput: () => null });
  const candidates = createManualReadCandidates({ window, site, page });
  const list = candidates.getReadFromHereCandidates();
  const spoken = cleanForTts(cleanText(list[list.length - 1].text));

  const startTimes = [];
  const listTimes = [];
  let reading = null;
  for (let i = 0; i < warmup + samples; i += 1) {
    const started = performance.now();
    const replies = candidates.getReadFromHereCandidates();
    const listed = performance.now();
    const reply = pickReply(spoken, replies);
    const textMap = buildTextMap(reply.el);
    reading = { textMap, sentences: mapSentences(spoken, textMap.text) };
    if (i >= warmup) {
      startTimes.push(performance.now() - started);
      listTimes.push(listed - started);
    }
  }

  const updateTimes = [];
  const layoutTimes = [];
  const mapped = reading.sentences.filter((s) => s.pageStart >= 0);
  for (let i = 0; i < warmup + samples; i += 1) {
    await frame();
    const sentence = mapped[i % mapped.length];
    const started = performance.now();
    CSS.highlights.set('tovik-read-along', new Highlight(rangeOver(reading.textMap, sentence.pageStart, sentence.pageEnd)));
    const set = performance.now();
    // Whatever layout the update left to do is done here, in one forced pass.
    void document.body.offsetHeight;
    const laid = performance.now();
    if (i >= warmup) {
      updateTimes.push(set - started);
      layoutTimes.push(laid - set);
    }
  }
  CSS.highlights.delete('tovik-read-along');
  return {
    replies: list.length,
    sentences: reading.sentences.length,
    start: summary(startTimes),
    list: summary(listTimes),
    update: summary(updateTimes),
    layout: summary(layoutTimes),
  };
}
