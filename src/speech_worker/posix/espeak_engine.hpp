#pragma once

#include "speech_worker/speech_engine.hpp"

#include <cstddef>
#include <functional>

namespace tovik::speech {

// The espeak-ng synthesiser. With a sink it renders into memory instead of the sound
// device, handing over the number of samples of each block (a machine without audio
// output can still check what would be spoken). One engine per process at a time.
[[nodiscard]] Result<std::unique_ptr<SpeechEngine>> createEspeakEngine(std::function<void(std::size_t)> sink);

// Words per minute for a rate of -10..10: 10 is three times, -10 a third of the normal
// 175 words per minute, within what espeak-ng accepts.
// ref: https://learn.microsoft.com/en-us/previous-versions/windows/desktop/ms720878(v=vs.85) (rate -10..10)
[[nodiscard]] int espeakWordsPerMinute(int rate);

} // namespace tovik::speech
