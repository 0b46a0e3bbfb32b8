// Voice Mode and single-turn dictation share one voice session per page (`hf`): this module
// owns it. Read-aloud asks it whether a reply is the session's playback, the connectors
// whether a wait belongs to it, the site readers whether it is asking the page. Listening,
// transcribing and submitting come with the dictation and Voice Mode work; until then no
// session is ever started, and what is here keeps the record and ends it.
import { EVENTS } from '../core/events.js';
import { log } from '../../shared/log.js';

// Blank routes of a conversation that has no address yet (every site but ChatGPT).
export const GENERIC_BLANK_ROUTES = Object.freeze(['/', '/new', '/chat/new', '/new-chat', '/app', '/a/chat']);

export function routeOf(pathname) {
  return String(pathname || '').replace(/\/+$/, '') || '/';
}

// The page-wide record, created before the site readers so they can ask whether a session
// exists or Voice Mode's idle check is asking the page (the readers then skip hidden and
// disabled controls).
export function createVoiceSession() {
  let current = null;
  let checkingBusy = false;
  return {
    current: () => current,
    set(session) {
      current = session;
    },
    isAsking: () => Boolean(current) || checkingBusy,
    setCheckingBusy(value) {
      checkingBusy = Boolean(value);
    },
  };
}

export function createVoiceMode({ window: win, bus, voiceSession }) {
  // The floating control, built later, paints its Voice Mode button from this event.
  function hfPaint(label) {
    bus.emit(EVENTS.voiceChanged, { label, session: voiceSession.current() });
  }

  function hfEnd(reason) {
    const session = voiceSession.current();
    if (!session) return;
    session.cancelled = true;
    if (session.monitor) win.clearInterval(session.monitor);
    voiceSession.set(null);
    hfPaint('off');
    log('Voice session ended:', reason);
  }

  // True while the session may go on in this conversation.
  function hfRouteOK(session) {
    if (!session || voiceSession.current() !== session || session.cancelled) return false;
    const route = routeOf(win.location.pathname);
    if (route === session.route) return true;
    hfEnd('conversation changed');
    return false;
  }

  return {
    session: () => voiceSession.current(),
    hfPaint,
    hfEnd,
    hfRouteOK,
    start(signal) {
      bus.on(EVENTS.stopAll, 'voice mode', ({ reason }) => hfEnd(reason), signal);
      bus.on(EVENTS.conversationChanged, 'voice mode', () => {
        const session = voiceSession.current();
        if (session) hfRouteOK(session);
      }, signal);
    },
  };
}
