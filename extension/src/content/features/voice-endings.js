// What a voice session's end means to the person who spoke: whether it was their own cancel
// (the only ending that may throw heard speech away) and the one line the indicator says
// about it. Endings the user caused on purpose, and endings whose outcome is already shown
// (a draft placed for review, a kept transcript, a start failure dialog), say nothing.

// Presses that mean "cancel": Stop, the Mic pressed again, Voice Mode toggled off. An
// extension update is counted with them: this tab can no longer reach the helper, so what
// was recorded cannot be transcribed (the page says to refresh).
const CANCELS = new Set([
  'red stop button', 'manual microphone control', 'voice mode toggled off', 'manual stop', 'extension updated',
]);

const SAYS = Object.freeze({
  'manual composer input': 'you typed in the prompt box, so listening stopped.',
  'tab hidden': 'the tab was hidden, so listening stopped.',
  'page exit': 'the page was left, so listening stopped.',
  'conversation changed': 'the conversation changed, so the voice session ended.',
  'session timeout': 'this step took more than 5 minutes, so the voice session ended.',
  'recording limit': 'the 5-minute recording limit was reached.',
  'voice inactivity timeout': 'nothing was heard for a minute, so Voice Mode turned off.',
  'no speech heard': 'no speech was heard, so nothing was transcribed. Speak a little louder or closer to the microphone.',
  'empty transcript': 'no words were recognised in what was recorded.',
  'empty transcription': 'no words were recognised in what was recorded.',
  'submission failed': 'the site did not send the prompt; your words are in the prompt box.',
  'draft changed': 'the prompt box changed before sending, so nothing was sent.',
  'unrelated playback': 'another reply started reading aloud, so Voice Mode turned off.',
  'speech dispatch failed': 'the reply could not be read aloud (AI Sayvo is not answering).',
  'composer or recorder busy': 'the prompt box is not empty or the microphone is busy, so Voice Mode turned off.',
  'reply wait timeout': 'no reply was seen within 2 minutes, so Voice Mode turned off.',
  'extension updated': 'Tovik AI Sayvo was updated: refresh this tab.',
});

// Ended by the session's own outcome, which the user already sees.
const SHOWN = new Set([
  'draft ready for review', 'composer changed', 'insertion failed', 'transcription failed', 'microphone did not start',
  'manual send', 'manual replay',
]);

// Playback failures arrive as their error text.
const PLAYBACK = /^(speech HTTP|missing playback|playback )/;

// recording: the microphone was still taking speech when the ending came (Escape cancels only
// then; later, the words are already on their way and are kept).
export function describeEnding(reason, { single = false, recording = false } = {}) {
  const who = single ? 'Tovik Dictation' : 'Voice Mode';
  const cancel = CANCELS.has(reason) || (reason === 'escape' && recording);
  let say = '';
  if (cancel) say = 'stopped.';
  else if (reason === 'escape') say = 'Escape pressed, so the voice session ended.';
  else if (SAYS[reason]) say = SAYS[reason];
  else if (PLAYBACK.test(reason)) say = `the reply could not be read aloud (${reason}).`;
  else if (!SHOWN.has(reason)) say = `ended (${reason}).`;
  // The user's own press: said only when it changed what became of their words.
  const byUser = cancel || reason === 'escape';
  return { reason, cancel, byUser, who, say, text: say ? `${who}: ${say}` : '' };
}
