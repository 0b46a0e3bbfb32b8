// Runtime message types from the content script to the background worker.
export const READ_ALOUD_ACTIVE = 'TOVIK_READ_ALOUD_ACTIVE';
export const STOP_IF_ACTIVE_TAB = 'TOVIK_STOP_IF_ACTIVE_TAB';
