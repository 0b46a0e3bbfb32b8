// Runtime message types from the content script to the background worker.
export const READ_ALOUD_ACTIVE = 'TOVIK_READ_ALOUD_ACTIVE';
export const STOP_IF_ACTIVE_TAB = 'TOVIK_STOP_IF_ACTIVE_TAB';
// The About panel's "User Manual": the manual page shipped in the extension, opened in a new tab
// by the worker (a chat page may not navigate to the extension's own pages).
export const OPEN_MANUAL = 'TOVIK_OPEN_MANUAL';
export const MANUAL_PAGE = 'manual.html';
// The "read-from-here" keyboard command, from the worker to the tab it was pressed in:
// Re-read from here at the caret or the selection.
export const READ_FROM_HERE = 'TOVIK_READ_FROM_HERE';
export const READ_FROM_HERE_COMMAND = 'read-from-here';
// The About panel's "Settings": the extension's options page, opened by the worker.
export const OPEN_OPTIONS = 'TOVIK_OPEN_OPTIONS';
// Background -> tab: an extension command (a keyboard shortcut) pressed in that tab.
export const RUN_COMMAND = 'TOVIK_RUN_COMMAND';
// The extension's commands, as the manifest names them.
export const COMMANDS = Object.freeze({
  dictation: 'toggle-dictation',
  voiceMode: 'toggle-voice-mode',
  repeat: 'repeat-reply',
  stop: 'stop-reading',
});
export const OPTIONS_PAGE = 'options.html';
// Tab -> background, answered: { shortcut } of the dictation command ('' when it has none).
export const DICTATION_SHORTCUT = 'TOVIK_DICTATION_SHORTCUT';
