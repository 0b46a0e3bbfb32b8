// What the bench drivers share in the page: the long conversation and the figures of samples.

export const REPLY = 'Here is a considered answer with some detail about the question.\n'
  + 'It goes on for a second paragraph, long enough to look like a real reply from the assistant.\n'
  + 'And it closes with a third paragraph that sums it up.';

// `turns` turns (half prompts, half replies) in the mock site's own markup.
export function fillConversation(adapter, turns, reply = REPLY) {
  for (let i = 0; i < Math.floor(turns / 2); i += 1) {
    const id = `bench-${i}`;
    adapter.user(id, `Question number ${i} about something worth asking`);
    adapter.finish(adapter.start(id), `${reply}\nReply ${i}.`, id);
  }
}

export function summary(samples) {
  const sorted = [...samples].sort((x, y) => x - y);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  const mean = sorted.reduce((s, v) => s + v, 0) / (sorted.length || 1);
  return { n: sorted.length, median: at(0.5), p90: at(0.9), mean };
}
