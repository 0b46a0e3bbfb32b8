// The events of the content script's bus: the calls that would otherwise run from a feature
// back to one built before it. Each name with the payload its listeners receive.
export const EVENTS = Object.freeze({
  // Everything that speaks, listens or shows a menu stops. { reason: text }
  stopAll: 'stop-all',
  // A prompt is on its way to the site. { source: text, session: voice session or null }
  // Voice submission emits it with source "voice mode" just before it sends, so the reply
  // connector arms a wait owned by the session.
  sendDetected: 'send-detected',
  // The helper accepted an utterance. { text, handsFree: boolean, response, utteranceId }
  playbackStarted: 'playback-started',
  // The tab moved to another conversation. { from: path, to: path }
  conversationChanged: 'conversation-changed',
  // The voice session started, changed phase or ended: the Voice Mode button repaints.
  // { label: text, session: the session or null }
  voiceChanged: 'voice-changed',
  // The speech language changed: chosen in this tab, or read from the helper. { language,
  // outside: boolean } outside: a person changed it elsewhere (the tray menu, another tab),
  // seen after the tab's first read; the language choice then offers the reply-language request.
  languageChanged: 'language-changed',
  // Read-aloud's manual-read flag changed, or it remembered a reply: the Repeat button
  // repaints, and Repeat ends its timer when the read stopped. { active: boolean, stopped: boolean }
  manualReadChanged: 'manual-read-changed',
  // Repeat shows a notice on its button: "!" for nothing to read, or why a read could not
  // start. { label: text, title: text, ms: number }
  readNotice: 'read-notice',
  // Re-read from here began, changed its hint or ended. { active: boolean, hint: text }
  readFromHere: 'read-from-here',
  // The helper started or stopped answering the page's language poll. { online: boolean }
  helperStatus: 'helper-status',
});

export const EVENT_NAMES = Object.freeze(new Set(Object.values(EVENTS)));
