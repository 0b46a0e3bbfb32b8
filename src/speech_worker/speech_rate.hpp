#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tovik::speech {

// The reading speed the user picks in the browser is a factor of normal speed (1 = the
// helper's own rate). Each synthesiser has its own unit; these are the one mapping both
// builds use, so a table test holds them on Linux and on Windows alike.
inline constexpr double kMinSpeed = 0.5;
inline constexpr double kMaxSpeed = 3.0;

// SAPI's rate runs from -10 to 10 and each step is a fixed ratio: 10 is three times
// normal, -10 a third (ref: ISpVoice::SetRate, "Microsoft Speech API 5.4"). The factor is
// added to the base rate as 10 * log3(speed), rounded, then kept inside -10..10.
[[nodiscard]] int sapiRate(int baseRate, double speed);

// espeak-ng counts words per minute, 175 normal (ref: espeak-ng speak_lib.h, espeakRATE).
// The base rate is read on SAPI's scale (3^(rate/10) times normal), the factor multiplies
// it, and the result is kept inside espeak-ng's 80..450.
[[nodiscard]] int espeakWordsPerMinute(int baseRate, double speed);

// speech-dispatcher's rate runs from -100 to 100, 0 the voice's normal speed (ref: SSIP,
// "SET self RATE", speech-dispatcher manual). It is read as SAPI's scale times ten: 100 is three
// times normal, -100 a third, each 10 a fixed ratio, so the factor adds 100 * log3(speed) to
// ten times the base rate, rounded and kept inside -100..100. (Its espeak-ng module maps 100 to
// about 2.6 times and -100 to about half its normal words per minute, close to this.)
[[nodiscard]] int speechDispatcherRate(int baseRate, double speed);

// "1.5" -> 1.5; nothing for text that is not a plain decimal number in kMinSpeed..kMaxSpeed.
[[nodiscard]] std::optional<double> parseSpeed(std::string_view text);

// The factor as the worker's -Speed argument: "1.5", "0.75", "2".
[[nodiscard]] std::string speedArgument(double speed);

} // namespace tovik::speech
