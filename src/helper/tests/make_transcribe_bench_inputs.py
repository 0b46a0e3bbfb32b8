"""Inputs of the helper's transcription benchmark.

Usage: make_transcribe_bench_inputs.py <model folder> <wav file> <text file>

<model folder>: a Whisper model of the published base.en shape (width 512, 6 + 6 layers,
8 heads, 51864 tokens, 1500 audio and 448 text positions), random weights stored as
float16 like the published file, written by the recognition tests' reference. Random
weights never end their text, and their low confidence would send every window through
all the temperature fallbacks; so the decoder is made to answer a fixed sequence with
certainty, whatever the audio, as a real model does on a clear 5 s dictation:
<|0.00|>, 20 text tokens, <|4.80|>, <|endoftext|>.
<wav file>: 5 s of espeak-ng speech, 16 kHz mono 16-bit PCM (the helper's voice-activity
filter has to find speech in it, or nothing is decoded).
<text file>: the text the helper should answer with.
"""

import io
import os
import subprocess
import sys
import wave

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "recognition", "tests",
                                "reference"))
import make_fixtures  # noqa: E402
import whisper_reference as ref  # noqa: E402

WIDTH = 512
HEADS = 8
LAYERS = 6
VOCAB = 51864  # base.en
TEXT_TOKENS = 20
SAMPLE_RATE = 16000
SECONDS = 5
SENTENCE = "Please remind me to call the dentist tomorrow morning and book a table for dinner on Friday."

# Position p of the decoder carries A * u[p]; the token it must answer at p has the
# embedding row B * u[p], so its logit is about sqrt(WIDTH) * B (~90) against ~6 for the
# rest. A >> B keeps the previous token's row (fed back as input) from winning again.
A = 40.0
B = 4.0
# Scale of the decoder's sublayer outputs, so the residual stream keeps A * u[p] through
# all six layers and the final layer norm.
OUTPUT_SCALE = 0.1


def steer_decoder(weights, tokens, rng):
    sp = ref.Specials(tokens)
    words = [i for i, t in enumerate(tokens[: sp.eot]) if t.startswith("\u0120") and len(t) == 5]
    text = [int(t) for t in rng.choice(words, TEXT_TOKENS, replace=False)]
    answer = [sp.ts_begin] + text + [sp.ts_begin + 240, sp.eot]
    directions = rng.normal(size=(len(answer), WIDTH))
    directions /= np.linalg.norm(directions, axis=1, keepdims=True)

    positions = np.repeat(A * directions[-1:], 448, axis=0)  # from the end token's position on: the end
    positions[: len(answer)] = A * directions
    weights["decoder/position_encodings/encodings"] = positions.astype(np.float16)
    embeddings = weights["decoder/embeddings/weight"]
    for token, direction in zip(answer, directions):
        embeddings[token] = (B * direction).astype(np.float16)
    for i in range(LAYERS):
        for sublayer in ("self_attention/linear_1", "attention/linear_2", "ffn/linear_1"):
            for part in ("weight", "bias"):
                name = "decoder/layer_%d/%s/%s" % (i, sublayer, part)
                weights[name] = (weights[name].astype(np.float32) * OUTPUT_SCALE).astype(np.float16)
    return "".join(tokens[t] for t in text).replace("\u0120", " ").strip()


def speech():
    spoken = subprocess.run(["espeak-ng", "-v", "en", "--stdout", SENTENCE], check=True, capture_output=True).stdout
    with wave.open(io.BytesIO(spoken)) as w:
        rate = w.getframerate()
        audio = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(np.float64)
    # Band-limited resampling of the whole clip to 16 kHz.
    n = int(round(len(audio) * SAMPLE_RATE / rate))
    audio = np.fft.irfft(np.fft.rfft(audio)[: n // 2 + 1], n) * (n / len(audio))
    out = np.zeros(SAMPLE_RATE * SECONDS)
    out[: min(n, len(out))] = audio[: len(out)]
    return np.clip(np.rint(out), -32768, 32767).astype("<i2")


def main():
    model_folder, wav_file, text_file = sys.argv[1:4]
    weights, attributes = ref.random_whisper(seed=11, width=WIDTH, heads=HEADS, encoder_layers=LAYERS,
                                             decoder_layers=LAYERS, vocab=VOCAB)
    tokens = ref.make_vocabulary(multilingual=False)
    text = steer_decoder(weights, tokens, np.random.default_rng(12))
    make_fixtures.write_model_folder(model_folder, weights, attributes, multilingual=False)

    with wave.open(wav_file, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(SAMPLE_RATE)
        w.writeframes(speech().tobytes())
    with open(text_file, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main()
