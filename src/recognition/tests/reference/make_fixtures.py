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
    fx.save()


if __name__ == "__main__":
    main()
