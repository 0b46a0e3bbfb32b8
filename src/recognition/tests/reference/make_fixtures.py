"""Writes the recognition tests' fixtures into a folder: audio files, and what the numpy
reference computes from them. Each array is raw little-endian float32 (`<name>.f32`),
its shape in `manifest.json`."""

import json
import os
import struct
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import whisper_reference as ref  # noqa: E402


def write_wav_float(path, samples, rate):
    data = np.asarray(samples, dtype="<f4").tobytes()
    fmt = struct.pack("<HHIIHH", 3, 1, rate, rate * 4, 4, 32)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(data)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt)
        f.write(b"data" + struct.pack("<I", len(data)) + data)


class Fixtures:
    def __init__(self, folder):
        self.folder = folder
        self.manifest = {}

    def array(self, name, value):
        value = np.asarray(value, dtype="<f4")
        value.tofile(os.path.join(self.folder, name + ".f32"))
        self.manifest[name] = list(value.shape)

    def save(self):
        with open(os.path.join(self.folder, "manifest.json"), "w") as f:
            json.dump(self.manifest, f, indent=1)


def speechlike(seconds, seed):
    rng = np.random.default_rng(seed)
    t = np.arange(int(seconds * ref.SAMPLE_RATE)) / ref.SAMPLE_RATE
    f0 = 140 + 40 * np.sin(2 * np.pi * 0.7 * t)
    voiced = sum(np.sin(2 * np.pi * np.cumsum(f0 * h) / ref.SAMPLE_RATE) / h for h in range(1, 12))
    envelope = 0.5 + 0.5 * np.sin(2 * np.pi * 2.5 * t)
    noise = rng.normal(0, 0.02, t.shape)
    return (0.1 * voiced * envelope + noise).astype(np.float32)


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    fx = Fixtures(folder)

    # Features: a 3.7 s speech-like signal, a clip shorter than one window, and silence.
    for name, audio in (
        ("speech", speechlike(3.7, 1)),
        ("short", speechlike(0.01, 2)),
        ("silence", np.zeros(8000, dtype=np.float32)),
    ):
        write_wav_float(os.path.join(folder, name + ".wav"), audio, ref.SAMPLE_RATE)
        fx.array(name + "_mel", ref.log_mel(audio))
    fx.array("mel_filters", ref.slaney_mel_filters())

    make_models(folder, fx)
    fx.save()


HEADS = 4


def write_model_folder(folder, weights, attributes, multilingual, quantize_int8=False):
    os.makedirs(folder, exist_ok=True)
    ref.save_whisper(os.path.join(folder, "model.bin"), weights, attributes, quantize_int8)
    tokens = ref.make_vocabulary(multilingual)
    eot = tokens.index("<|endoftext|>")
    if multilingual:
        with open(os.path.join(folder, "vocabulary.json"), "w", encoding="utf-8") as f:
            json.dump(tokens, f, ensure_ascii=False)
    else:
        with open(os.path.join(folder, "vocabulary.txt"), "w", encoding="utf-8") as f:
            f.write("\n".join(tokens))
    config = {
        "suppress_ids": [1, 2, 7, 8, 9, 10, 14, 25, 26, 27, 28, 29, 31, 58, 59, 60, 61, 62, 63, 90, 91, 92, 93],
        "suppress_ids_begin": [220, eot],
        "lang_ids": [tokens.index("<|%s|>" % c) for c in ref.LANGUAGES] if multilingual else [],
        "alignment_heads": [[1, 0], [1, 2]],
    }
    with open(os.path.join(folder, "config.json"), "w") as f:
        json.dump(config, f)
    return tokens


def make_models(folder, fx):
    weights, attributes = ref.random_whisper(seed=7, heads=HEADS)
    tokens = write_model_folder(os.path.join(folder, "tiny"), weights, attributes, multilingual=True)
    # The same model in float32: over the 10 MB that makes a downloaded model count as ready.
    write_model_folder(os.path.join(folder, "tiny32"), {k: v.astype(np.float32) for k, v in weights.items()},
                       attributes, multilingual=True)
    en_weights, en_attributes = ref.random_whisper(seed=8, heads=HEADS, vocab=51864)
    write_model_folder(os.path.join(folder, "tiny.en"), en_weights, en_attributes, multilingual=False,
                       quantize_int8=True)

    # Forward pass of the multilingual model on the speech clip's first window.
    mel = ref.log_mel(speechlike(3.7, 1))
    window = np.zeros((80, 3000))
    window[:, : mel.shape[1]] = mel
    sot = tokens.index("<|startoftranscript|>")
    prompt = [sot, tokens.index("<|de|>"), tokens.index("<|transcribe|>"), tokens.index("<|notimestamps|>"),
              1000, 2000, 30000]
    fx.array("forward_tokens", prompt)
    for compute_type in ("float32", "int8"):
        w = ref.as_computed(weights, compute_type)
        encoded = ref.encode(w, window, HEADS)
        fx.array("encoder_" + compute_type, encoded)
        fx.array("logits_" + compute_type, ref.decode_logits(w, encoded, prompt, HEADS))

    # Decoding on the float32 model: greedy and beam search, with and without
    # timestamps, after a previous text; and the detected language.
    w = ref.as_computed(weights, "float32")
    model = ref.Model(w, HEADS, ref.encode(w, window, HEADS))
    sp = ref.Specials(tokens)
    with open(os.path.join(folder, "tiny", "config.json")) as f:
        config = json.load(f)
    fx.array("detected_language", [ref.detect_language(model, sp, config["lang_ids"])])
    lang = [sot, tokens.index("<|de|>"), tokens.index("<|transcribe|>")]
    cases = {
        "greedy": (lang, 1),
        "beam": (lang, 5),
        "beam_previous": ([tokens.index("<|startofprev|>"), 400, 500] + lang, 5),
        "beam_notimestamps": (lang + [sp.no_timestamps], 5),
    }
    for name, (case_prompt, beam) in cases.items():
        out, score, cumulative, no_speech = ref.beam_search(model, case_prompt, sp, config["suppress_ids"],
                                                            config["suppress_ids_begin"], beam=beam, max_new=12)
        fx.array("decode_%s_prompt" % name, case_prompt)
        fx.array("decode_%s_tokens" % name, out)
        fx.array("decode_%s_scores" % name, [score, cumulative, no_speech])


if __name__ == "__main__":
    main()
