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
