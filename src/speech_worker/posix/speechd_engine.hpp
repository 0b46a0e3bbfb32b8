#pragma once

#include "speech_worker/speech_engine.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace tovik::speech {

// The desktop's voices through speech-dispatcher (its client library, libspeechd, loaded when
// first needed, so a system without it still runs the worker on espeak-ng). An error when the
// library is missing, no daemon answers (one is started the usual way only for the default
// address: SPEECHD_ADDRESS set means that daemon or none), or it has no output module but its
// built-in "dummy" one.
//
// speak() returns when the daemon reports the message's end (SPD_END) or its cancellation
// (SPD_CANCEL: stopped by this worker, or displaced by another client's text), so the worker
// process lives exactly while speech-dispatcher speaks for it. SIGTERM, SIGINT or SIGHUP during
// speak() cancel the message, wait for the daemon to confirm, then end the process by that
// signal, as on the espeak-ng path. A daemon that goes away ends speak() with an error.
//
// Progress comes from index marks, one before each word named by its byte offset; output
// modules that drop marks report nothing.
[[nodiscard]] Result<std::unique_ptr<SpeechEngine>> createSpeechDispatcherEngine();

// The text as SSML with an index mark named by its byte offset before each word; markup
// characters escaped and control characters that XML forbids turned into spaces.
[[nodiscard]] std::string speechMarkup(std::string_view text);

} // namespace tovik::speech
