"""Independent numpy reference of the Whisper pipeline, used only by the tests.

Written from the published algorithm (Whisper's feature extractor, encoder/decoder,
decoding rules), in float64 where it costs nothing, so the C++ engine is compared with
something that shares none of its code.
"""

import struct

import numpy as np

SAMPLE_RATE = 16000
N_FFT = 400
HOP = 160
N_MELS = 80


def slaney_mel_filters(sr=SAMPLE_RATE, n_fft=N_FFT, n_mels=N_MELS):
    """librosa.filters.mel(sr, n_fft, n_mels) with htk=False, norm='slaney'."""
    f_sp = 200.0 / 3
    min_log_hz = 1000.0
    min_log_mel = min_log_hz / f_sp
    logstep = np.log(6.4) / 27.0

    def hz_to_mel(f):
        f = np.asarray(f, dtype=np.float64)
        mel = f / f_sp
        return np.where(f >= min_log_hz, min_log_mel + np.log(np.maximum(f, 1e-12) / min_log_hz) / logstep, mel)

    def mel_to_hz(m):
        m = np.asarray(m, dtype=np.float64)
        return np.where(m >= min_log_mel, min_log_hz * np.exp(logstep * (m - min_log_mel)), f_sp * m)

    fftfreqs = np.fft.rfftfreq(n_fft, 1.0 / sr)
    mel_f = mel_to_hz(np.linspace(hz_to_mel(0.0), hz_to_mel(sr / 2.0), n_mels + 2))
    fdiff = np.diff(mel_f)
    ramps = mel_f[:, None] - fftfreqs[None, :]
    weights = np.zeros((n_mels, len(fftfreqs)))
    for i in range(n_mels):
        lower = -ramps[i] / fdiff[i]
        upper = ramps[i + 2] / fdiff[i + 1]
        weights[i] = np.maximum(0, np.minimum(lower, upper))
    enorm = 2.0 / (mel_f[2 : n_mels + 2] - mel_f[:n_mels])
    return weights * enorm[:, None]


def log_mel(audio):
    """Features of 16 kHz mono audio: [80, len(audio) // 160 + 1]."""
    x = np.pad(np.asarray(audio, dtype=np.float64), (0, HOP))
    x = np.pad(x, N_FFT // 2, mode="reflect")
    window = np.hanning(N_FFT + 1)[:-1]
    n_frames = 1 + (len(x) - N_FFT) // HOP
    frames = np.stack([x[t * HOP : t * HOP + N_FFT] * window for t in range(n_frames)])
    power = np.abs(np.fft.rfft(frames, axis=1)) ** 2
    mel = slaney_mel_filters() @ power[:-1].T
    log_spec = np.log10(np.maximum(mel, 1e-10))
    log_spec = np.maximum(log_spec, log_spec.max() - 8.0)
    return (log_spec + 4.0) / 4.0


# --- The CTranslate2 model file -------------------------------------------------------

DTYPE_IDS = {"float32": 0, "int8": 1, "int16": 2, "int32": 3, "float16": 4}


def write_model_bin(path, variables, aliases=(), version=6, spec="WhisperSpec", revision=3):
    """variables: list of (name, numpy array). Older versions as the format had them."""

    def string(s):
        b = s.encode("utf-8")
        return struct.pack("<H", len(b) + 1) + b + b"\0"

    out = [struct.pack("<I", version)]
    if version >= 2:
        out += [string(spec), struct.pack("<I", revision)]
    out.append(struct.pack("<I", len(variables)))
    for name, value in variables:
        value = np.ascontiguousarray(value)
        out += [string(name), struct.pack("<B", value.ndim)]
        out += [struct.pack("<I", d) for d in value.shape]
        if version >= 4:
            out += [struct.pack("<B", DTYPE_IDS[value.dtype.name]), struct.pack("<I", value.nbytes)]
        else:
            out += [struct.pack("<B", value.dtype.itemsize), struct.pack("<I", value.size)]
        out.append(value.astype(value.dtype.newbyteorder("<")).tobytes())
    if version >= 3:
        out.append(struct.pack("<I", len(aliases)))
        for alias, target in aliases:
            out += [string(alias), string(target)]
    with open(path, "wb") as f:
        f.write(b"".join(out))


# --- A Whisper model with random weights ------------------------------------------------

LANGUAGES = (
    "en zh de es ru ko fr ja pt tr pl ca nl ar sv it id hi fi vi he uk el ms cs ro da hu ta no th ur hr bg lt la "
    "mi ml cy sk te fa lv bn sr az sl kn et mk br eu is hy ne mn bs kk sq sw gl mr pa si km sn yo so af oc ka be "
    "tg sd gu am yi lo uz fo ht ps tk nn mt sa lb my bo tl mg as tt haw ln ha ba jw su"
).split()


def bytes_to_unicode():
    bs = list(range(ord("!"), ord("~") + 1)) + list(range(ord("¡"), ord("¬") + 1)) + list(range(ord("®"), ord("ÿ") + 1))
    cs = bs[:]
    n = 0
    for b in range(256):
        if b not in bs:
            bs.append(b)
            cs.append(256 + n)
            n += 1
    return dict(zip(bs, map(chr, cs)))


def make_vocabulary(multilingual):
    """The real special-token layout; the text tokens are bytes, then made-up pieces."""
    byte_chars = bytes_to_unicode()
    tokens = [byte_chars[b] for b in range(256)]
    text_count = 50257 if multilingual else 50256
    letters = "abcdefghijklmnopqrstuvwxyz"
    i = 0
    while len(tokens) < text_count:
        word, k = "", i
        while True:
            word += letters[k % 26]
            k //= 26
            if k == 0:
                break
        tokens.append(("Ġ" if i % 2 == 0 else "") + word + "ab")
        i += 1
    tokens.append("<|endoftext|>")
    tokens.append("<|startoftranscript|>")
    tokens += ["<|%s|>" % code for code in LANGUAGES]
    tokens += ["<|translate|>", "<|transcribe|>", "<|startoflm|>", "<|startofprev|>"]
    tokens.append("<|nocaptions|>" if multilingual else "<|nospeech|>")
    tokens.append("<|notimestamps|>")
    tokens += ["<|%.2f|>" % (i * 0.02) for i in range(1501)]
    return tokens


def random_whisper(seed, width=64, heads=4, encoder_layers=2, decoder_layers=2, vocab=51865, mels=80,
                   audio_ctx=1500, text_ctx=448):
    rng = np.random.default_rng(seed)

    def lin(rows, cols):
        return rng.normal(0, 1 / np.sqrt(cols), (rows, cols)), rng.normal(0, 0.1, rows)

    def norm():
        return 1 + rng.normal(0, 0.1, width), rng.normal(0, 0.1, width)

    v = {}

    def put_lin(prefix, rows, cols, bias=True):
        w, b = lin(rows, cols)
        v[prefix + "/weight"] = w
        if bias:
            v[prefix + "/bias"] = b

    def put_norm(prefix):
        g, b = norm()
        v[prefix + "/gamma"], v[prefix + "/beta"] = g, b

    v["encoder/conv1/weight"] = rng.normal(0, 1 / np.sqrt(mels * 3), (width, mels, 3))
    v["encoder/conv1/bias"] = rng.normal(0, 0.1, width)
    v["encoder/conv2/weight"] = rng.normal(0, 1 / np.sqrt(width * 3), (width, width, 3))
    v["encoder/conv2/bias"] = rng.normal(0, 0.1, width)
    v["encoder/position_encodings/encodings"] = rng.normal(0, 0.5, (audio_ctx, width))
    for i in range(encoder_layers):
        p = "encoder/layer_%d/" % i
        put_norm(p + "self_attention/layer_norm")
        put_lin(p + "self_attention/linear_0", 3 * width, width)
        put_lin(p + "self_attention/linear_1", width, width)
        put_norm(p + "ffn/layer_norm")
        put_lin(p + "ffn/linear_0", 4 * width, width)
        put_lin(p + "ffn/linear_1", width, 4 * width)
    put_norm("encoder/layer_norm")
    # Flat enough that timestamps, text and the end all get their turn.
    v["decoder/embeddings/weight"] = rng.normal(0, 0.25, (vocab, width))
    eot = 50257 if vocab == 51865 else 50256
    v["decoder/embeddings/weight"][eot] *= 4
    v["decoder/position_encodings/encodings"] = rng.normal(0, 1.0, (text_ctx, width))
    for i in range(decoder_layers):
        p = "decoder/layer_%d/" % i
        put_norm(p + "self_attention/layer_norm")
        put_lin(p + "self_attention/linear_0", 3 * width, width)
        put_lin(p + "self_attention/linear_1", width, width)
        put_norm(p + "attention/layer_norm")
        put_lin(p + "attention/linear_0", width, width)
        put_lin(p + "attention/linear_1", 2 * width, width)
        put_lin(p + "attention/linear_2", width, width)
        put_norm(p + "ffn/layer_norm")
        put_lin(p + "ffn/linear_0", 4 * width, width)
        put_lin(p + "ffn/linear_1", width, 4 * width)
    put_norm("decoder/layer_norm")
    # As published: weights in float16, attributes as small integers.
    weights = {k: val.astype(np.float16) for k, val in v.items()}
    attributes = {"encoder/num_heads": np.int16(heads), "decoder/num_heads": np.int16(heads),
                  "decoder/scale_embeddings": np.int8(0)}
    return weights, attributes


def save_whisper(path, weights, attributes, quantize_int8=False):
    variables = []
    for name, value in weights.items():
        if quantize_int8 and name.endswith("weight") and "conv" not in name:
            q, scale = quantize_rows(value.astype(np.float32))
            variables += [(name, q), (name + "_scale", scale)]
        else:
            variables.append((name, value))
    variables += [(k, np.asarray(a)) for k, a in attributes.items()]
    write_model_bin(path, variables, aliases=[("decoder/projection/weight", "decoder/embeddings/weight")])


def quantize_rows(w):
    """Per-row symmetric int8, as the converter and the engine's int8 mode do it."""
    w = np.asarray(w, dtype=np.float32)
    amax = np.abs(w).max(axis=1)
    scale = np.where(amax > 0, np.float32(127) / np.where(amax > 0, amax, 1), 1).astype(np.float32)
    q = np.clip(np.rint(w * scale[:, None]), -127, 127).astype(np.int8)
    return q, scale


INT8_PRODUCT = "/int8_product"


def as_computed(weights, compute_type):
    """The float64 weights the engine computes with for a compute type. In int8 mode a
    quantised weight also quantises the activations it multiplies (marked by a key)."""
    out = {}
    for name, value in weights.items():
        value = value.astype(np.float64)
        if compute_type == "int8" and name.endswith("weight") and "conv" not in name:
            q, scale = quantize_rows(value.astype(np.float32))
            value = q.astype(np.float64) / scale.astype(np.float64)[:, None]
            out[name[: -len("/weight")] + INT8_PRODUCT] = True
        out[name] = value
    return out


def quantize_activations(x):
    """Rows of activations as the engine's int8 products see them: per-row symmetric
    int8, computed from their float32 values."""
    x32 = np.asarray(x, dtype=np.float32)
    amax = np.abs(x32).max(axis=-1)
    scale = np.where(amax > 0, np.float32(127) / np.where(amax > 0, amax, 1), 1).astype(np.float32)
    q = np.clip(np.rint(x32 * scale[..., None]), -127, 127)
    return q.astype(np.float64) / scale.astype(np.float64)[..., None]


def product(x, w, prefix):
    """x times the transposed weight matrix of `prefix`."""
    if prefix + INT8_PRODUCT in w:
        x = quantize_activations(x)
    return x @ w[prefix + "/weight"].T


# --- Forward pass -----------------------------------------------------------------------

def gelu(x):
    from math import erf, sqrt

    return 0.5 * x * (1 + np.vectorize(erf)(x / sqrt(2)))


def layer_norm(x, w, prefix):
    mean = x.mean(-1, keepdims=True)
    var = ((x - mean) ** 2).mean(-1, keepdims=True)
    return (x - mean) / np.sqrt(var + 1e-5) * w[prefix + "/gamma"] + w[prefix + "/beta"]


def linear(x, w, prefix):
    y = product(x, w, prefix)
    if prefix + "/bias" in w:
        y = y + w[prefix + "/bias"]
    return y


def mha(q, k, v, heads, causal_offset=None):
    n, d = q.shape
    dh = d // heads
    out = np.zeros_like(q)
    for h in range(heads):
        s = slice(h * dh, (h + 1) * dh)
        scores = q[:, s] @ k[:, s].T / np.sqrt(dh)
        if causal_offset is not None:
            mask = np.arange(k.shape[0])[None, :] > (causal_offset + np.arange(n))[:, None]
            scores = np.where(mask, -np.inf, scores)
        scores = np.exp(scores - scores.max(-1, keepdims=True))
        out[:, s] = (scores / scores.sum(-1, keepdims=True)) @ v[:, s]
    return out


def conv1d(x, weight, bias, stride):
    """x: [channels, time]; padding 1, kernel 3."""
    xp = np.pad(x, ((0, 0), (1, 1)))
    t_out = (x.shape[1] + 2 - 3) // stride + 1
    out = np.zeros((weight.shape[0], t_out))
    for k in range(3):
        out += weight[:, :, k] @ xp[:, k : k + stride * (t_out - 1) + 1 : stride]
    return out + bias[:, None]


def encode(w, mel, heads):
    x = gelu(conv1d(mel, w["encoder/conv1/weight"], w["encoder/conv1/bias"], 1))
    x = gelu(conv1d(x, w["encoder/conv2/weight"], w["encoder/conv2/bias"], 2)).T
    x = x + w["encoder/position_encodings/encodings"]
    d = x.shape[1]
    i = 0
    while "encoder/layer_%d/ffn/linear_0/weight" % i in w:
        p = "encoder/layer_%d/" % i
        h = linear(layer_norm(x, w, p + "self_attention/layer_norm"), w, p + "self_attention/linear_0")
        x = x + linear(mha(h[:, :d], h[:, d : 2 * d], h[:, 2 * d :], heads), w, p + "self_attention/linear_1")
        h = gelu(linear(layer_norm(x, w, p + "ffn/layer_norm"), w, p + "ffn/linear_0"))
        x = x + linear(h, w, p + "ffn/linear_1")
        i += 1
    return layer_norm(x, w, "encoder/layer_norm")


def decode_logits(w, encoded, tokens, heads):
    """Logits at every position of a token sequence, without any cache."""
    x = w["decoder/embeddings/weight"][tokens] + w["decoder/position_encodings/encodings"][: len(tokens)]
    d = x.shape[1]
    i = 0
    while "decoder/layer_%d/ffn/linear_0/weight" % i in w:
        p = "decoder/layer_%d/" % i
        h = linear(layer_norm(x, w, p + "self_attention/layer_norm"), w, p + "self_attention/linear_0")
        x = x + linear(mha(h[:, :d], h[:, d : 2 * d], h[:, 2 * d :], heads, 0), w, p + "self_attention/linear_1")
        q = linear(layer_norm(x, w, p + "attention/layer_norm"), w, p + "attention/linear_0")
        kv = linear(encoded, w, p + "attention/linear_1")
        x = x + linear(mha(q, kv[:, :d], kv[:, d:], heads), w, p + "attention/linear_2")
        h = gelu(linear(layer_norm(x, w, p + "ffn/layer_norm"), w, p + "ffn/linear_0"))
        x = x + linear(h, w, p + "ffn/linear_1")
        i += 1
    return product(layer_norm(x, w, "decoder/layer_norm"), w, "decoder/embeddings")


# --- Decoding -------------------------------------------------------------------------

class Model:
    """A random model's weights with the cross-attention keys/values of one window."""

    def __init__(self, w, heads, encoded):
        self.w, self.heads = w, heads
        self.kv = []
        i = 0
        while "decoder/layer_%d/ffn/linear_0/weight" % i in w:
            self.kv.append(linear(encoded, w, "decoder/layer_%d/attention/linear_1" % i))
            i += 1

    def hidden(self, tokens):
        w, heads = self.w, self.heads
        x = w["decoder/embeddings/weight"][tokens] + w["decoder/position_encodings/encodings"][: len(tokens)]
        d = x.shape[1]
        for i, kv in enumerate(self.kv):
            p = "decoder/layer_%d/" % i
            h = linear(layer_norm(x, w, p + "self_attention/layer_norm"), w, p + "self_attention/linear_0")
            x = x + linear(mha(h[:, :d], h[:, d : 2 * d], h[:, 2 * d :], heads, 0), w, p + "self_attention/linear_1")
            q = linear(layer_norm(x, w, p + "attention/layer_norm"), w, p + "attention/linear_0")
            x = x + linear(mha(q, kv[:, :d], kv[:, d:], heads), w, p + "attention/linear_2")
            h = gelu(linear(layer_norm(x, w, p + "ffn/layer_norm"), w, p + "ffn/linear_0"))
            x = x + linear(h, w, p + "ffn/linear_1")
        return layer_norm(x, w, "decoder/layer_norm")

    def logits_at(self, tokens, index):
        return product(self.hidden(tokens)[index], self.w, "decoder/embeddings")


def log_softmax(x):
    finite = np.isfinite(x)
    m = x[finite].max()
    out = np.full_like(x, -np.inf)
    out[finite] = x[finite] - (m + np.log(np.exp(x[finite] - m).sum()))
    return out


class Specials:
    def __init__(self, tokens):
        self.eot = tokens.index("<|endoftext|>")
        self.sot = tokens.index("<|startoftranscript|>")
        self.no_timestamps = tokens.index("<|notimestamps|>")
        self.ts_begin = self.no_timestamps + 1
        self.no_speech = (tokens.index("<|nocaptions|>") if "<|nocaptions|>" in tokens
                          else tokens.index("<|nospeech|>"))
        self.suppress = sorted(set([tokens.index(t) for t in ("<|transcribe|>", "<|translate|>", "<|startoftranscript|>",
                                                             "<|startofprev|>", "<|startoflm|>")] + [self.no_speech]))
        self.vocab = len(tokens)


def apply_rules(logits, generated, sp, suppress_ids, suppress_begin, timestamps, max_initial=50):
    x = logits.copy()
    x[list(suppress_ids) + sp.suppress] = -np.inf
    if not generated:
        x[list(suppress_begin)] = -np.inf
    if not timestamps:
        return log_softmax(x)
    b = sp.ts_begin
    x[sp.no_timestamps] = -np.inf
    check = False
    if not generated:
        x[:b] = -np.inf
        x[b + max_initial + 1 :] = -np.inf
    else:
        last = generated[-1]
        if last >= b:
            pen = generated[-2] if len(generated) >= 2 else last
            if pen >= b:
                x[b:] = -np.inf
            else:
                x[: sp.eot] = -np.inf
                check = True
        else:
            check = True
        stamps = [t for t in generated if t >= b]
        if stamps:
            x[b : stamps[-1]] = -np.inf
    if check:
        lp = log_softmax(x)
        text_max = lp[:b].max()
        stamp_lp = lp[b:][np.isfinite(lp[b:])]
        mass = np.log(np.exp(stamp_lp - stamp_lp.max()).sum()) + stamp_lp.max() if len(stamp_lp) else -np.inf
        if mass > text_max:
            x[:b] = -np.inf
    return log_softmax(x)


def beam_search(model, prompt, sp, suppress_ids, suppress_begin, beam=5, patience=1.0, max_new=224,
                length_penalty=1.0):
    """Returns (tokens, score, cumulative log prob, no-speech probability)."""
    timestamps = prompt[-1] != sp.no_timestamps
    sot_index = prompt.index(sp.sot)
    no_speech = np.exp(log_softmax(model.logits_at(prompt, sot_index))[sp.no_speech])
    max_new = min(max_new, 448 // 2, 448 - (len(prompt) - 1))
    wanted = max(1, int(round(beam * patience)))
    alive = [([], 0.0)]
    finished = []
    for step in range(max_new):
        last_step = step + 1 == max_new
        candidates = []
        for i, (gen, cum) in enumerate(alive):
            lp = apply_rules(model.logits_at(prompt + gen, -1), gen, sp, suppress_ids, suppress_begin, timestamps)
            finite = np.nonzero(np.isfinite(lp))[0]
            top = finite[np.argsort(-lp[finite], kind="stable")[: 2 * beam]]
            candidates += [(cum + lp[t], i, int(t)) for t in top]
        if not candidates:
            break
        candidates.sort(key=lambda c: (-c[0], c[1], c[2]))
        nxt = []
        for rank, (score, i, t) in enumerate(candidates[: 2 * beam]):
            gen = alive[i][0]
            if rank < beam and (t == sp.eot or last_step):
                toks = gen + ([t] if t != sp.eot else [])
                finished.append((toks, score / max(1, len(toks)) ** length_penalty, score))
            elif t != sp.eot and not last_step and len(nxt) < beam:
                nxt.append((gen + [t], score))
        if len(finished) >= wanted or not nxt:
            break
        alive = nxt
    best = max(finished, key=lambda f: f[1])  # first of equals, as max_element
    return best[0], best[1], best[2], no_speech


def detect_language(model, sp, lang_ids):
    logits = model.logits_at([sp.sot], 0)
    return lang_ids[int(np.argmax(logits[lang_ids]))]
