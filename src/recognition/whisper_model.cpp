#include "recognition/whisper_model.hpp"

#include "recognition/math/elementwise.hpp"
#include "recognition/math/gemm.hpp"
#include "recognition/math/layer_norm.hpp"
#include "recognition/math/quantise.hpp"
#include "recognition/math/tasks.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <optional>
#include <string>

namespace tovik::recognition {

namespace {

constexpr float kLayerNormEpsilon = 1e-5f;
// Every Whisper size uses attention heads of 64 values; files that do not store the
// head count get it from the width.
constexpr std::size_t kDefaultHeadWidth = 64;

std::string shapeText(const std::vector<std::size_t> &shape) {
  std::string s = "[";
  for (std::size_t i = 0; i < shape.size(); ++i) {
    s += (i ? ", " : "") + std::to_string(shape[i]);
  }
  return s + "]";
}

// Reads the tensors of one model, keeping only the first problem it meets.
class Loader {
public:
  Loader(ModelFile &file, ComputeType type) : file_(file), type_(type) {}

  [[nodiscard]] const std::optional<Error> &error() const { return error_; }
  void fail(std::string message) {
    if (!error_) {
      error_ = Error{std::move(message)};
    }
  }

  const Tensor *tensor(const std::string &name) {
    const Tensor *t = file_.find(name);
    if (t == nullptr) {
      fail("model has no tensor " + name);
    }
    return t;
  }

  // Rows of a stored matrix (its first dimension), or 0 when missing.
  std::size_t rowsOf(const std::string &name) {
    const Tensor *t = tensor(name);
    if (t == nullptr || t->shape.empty()) {
      fail("tensor " + name + " has no rows");
      return 0;
    }
    return t->shape[0];
  }

  std::vector<float> floats(const std::string &name, const std::vector<std::size_t> &shape) {
    const Tensor *t = tensor(name);
    if (t == nullptr) {
      return {};
    }
    if (t->shape != shape) {
      fail("tensor " + name + " has shape " + shapeText(t->shape) + ", expected " + shapeText(shape));
      return {};
    }
    std::vector<float> values = t->toFloat();
    if (t->type == DataType::int8 || t->type == DataType::int16) {
      const Tensor *scale = file_.find(name + "_scale");
      if (scale == nullptr) {
        fail("quantised tensor " + name + " has no scale");
        return {};
      }
      const std::vector<float> scales = scale->toFloat();
      const std::size_t rows = shape.empty() ? 1 : shape[0];
      if (scales.size() != 1 && scales.size() != rows) {
        fail("scale of tensor " + name + " does not match its rows");
        return {};
      }
      const std::size_t perRow = rows == 0 ? 0 : values.size() / rows;
      for (std::size_t i = 0; i < values.size(); ++i) {
        const float s = scales.size() == 1 ? scales[0] : scales[i / perRow];
        values[i] = s != 0 ? values[i] / s : 0.0f;
      }
    } else if (t->type == DataType::int32) {
      fail("tensor " + name + " holds int32 values where weights were expected");
      return {};
    }
    return values;
  }

  // The weight's values are released once it is built: the file's pages never pile up.
  LinearWeight linear(const std::string &prefix, std::size_t rows, std::size_t columns, bool quantisable = true,
                      bool rowLookup = false) {
    LinearWeight built = buildLinear(prefix, rows, columns, quantisable, rowLookup);
    file_.release(prefix + "/weight");
    file_.release(prefix + "/weight_scale");
    return built;
  }

  LinearWeight buildLinear(const std::string &prefix, std::size_t rows, std::size_t columns, bool quantisable,
                           bool rowLookup) {
    const std::string weightName = prefix + "/weight";
    const Tensor *w = tensor(weightName);
    if (w == nullptr) {
      return {};
    }
    std::vector<float> bias;
    if (file_.find(prefix + "/bias") != nullptr) {
      bias = floats(prefix + "/bias", {rows});
    }
    const ComputeType type = quantisable ? type_ : ComputeType::float32;
    // A file quantised the way we would quantise is taken as it is.
    if (type == ComputeType::int8 && w->type == DataType::int8 && w->shape == std::vector<std::size_t>{rows, columns}) {
      const Tensor *scale = file_.find(weightName + "_scale");
      if (scale != nullptr && scale->elements() == rows && scale->type == DataType::float32) {
        std::vector<std::int8_t> q(w->bytes.size());
        std::memcpy(q.data(), w->bytes.data(), q.size());
        return {std::move(q), scale->toFloat(), rows, columns, std::move(bias), rowLookup};
      }
    }
    // Float weights for int8 are quantised a block of rows at a time: the whole matrix in
    // float32 (100 MB for the base embeddings) never exists at once.
    const bool floatingPoint =
        w->type == DataType::float32 || w->type == DataType::float16 || w->type == DataType::bfloat16;
    if (type == ComputeType::int8 && floatingPoint && w->shape == std::vector<std::size_t>{rows, columns}) {
      constexpr std::size_t kBlockRows = 256;
      std::vector<std::int8_t> q(rows * columns);
      std::vector<float> scales(rows);
      for (std::size_t first = 0; first < rows; first += kBlockRows) {
        const std::size_t count = std::min(kBlockRows, rows - first);
        const std::vector<float> block = w->toFloat(first * columns, count * columns);
        math::quantiseRows(block.data(), count, columns, q.data() + first * columns, scales.data() + first);
      }
      return {std::move(q), std::move(scales), rows, columns, std::move(bias), rowLookup};
    }
    const auto shape = w->shape.size() == 3 ? std::vector<std::size_t>{rows, w->shape[1], w->shape[2]}
                                            : std::vector<std::size_t>{rows, columns};
    std::vector<float> values = floats(weightName, shape);
    if (values.size() != rows * columns) {
      fail("tensor " + weightName + " does not hold " + std::to_string(rows) + " × " + std::to_string(columns) +
           " values");
      return {};
    }
    return {std::move(values), rows, columns, std::move(bias), type, rowLookup};
  }

  LayerNorm norm(const std::string &prefix, std::size_t dim) {
    return {floats(prefix + "/gamma", {dim}), floats(prefix + "/beta", {dim})};
  }

  std::size_t count(const std::string &prefix) {
    std::size_t n = 0;
    while (file_.find(prefix + std::to_string(n) + "/ffn/linear_0/weight") != nullptr) {
      ++n;
    }
    return n;
  }

  std::size_t heads(const std::string &name, std::size_t width) {
    const Tensor *t = file_.find(name);
    if (t == nullptr) {
      return width / kDefaultHeadWidth;
    }
    const auto value = t->scalar();
    if (!value || value.value() <= 0) {
      fail("attribute " + name + " is not a positive integer");
      return 0;
    }
    return static_cast<std::size_t>(value.value());
  }

private:
  ModelFile &file_;
  ComputeType type_;
  std::optional<Error> error_;
};

void geluInPlace(std::vector<float> &x) {
  math::geluInPlace(x.data(), x.size());
}

// Where the keys are: one row per key (`ld` apart), or transposed, one row per value of
// the width (`ld` apart, so a head's keys are `headWidth` consecutive rows).
struct Keys {
  const float *data;
  std::size_t ld;
  bool transposed;
};

// Queries per attention task: a 30 s window's 1500 positions make a dozen blocks per head.
constexpr std::size_t kQueryBlock = 128;
// About a millisecond of one core's work: below it attention stays on the calling thread.
constexpr std::size_t kParallelAttention = std::size_t{1} << 24U;

// Scaled dot-product attention over all heads. Query i may look at key j only when
// j <= causalOffset + i, if an offset is given. Heads and blocks of queries are separate
// tasks handed to the cores as they come free, so a core slowed by another program takes
// fewer of them instead of holding up a fixed half of the work.
void attention(const float *q, std::size_t ldq, std::size_t nq, Keys k, const float *v, std::size_t ldv, std::size_t nk,
               std::size_t heads, std::size_t headWidth, float *out, std::size_t ldo,
               std::optional<std::size_t> causalOffset) {
  const float scale = 1.0f / std::sqrt(static_cast<float>(headWidth));
  const std::size_t blocks = (nq + kQueryBlock - 1) / kQueryBlock;
  const std::size_t tasks = heads * blocks;
  const bool parallel = 2 * nq * nk * headWidth * heads >= kParallelAttention;
  math::runTasks(tasks, parallel, [&](std::size_t task) {
    thread_local std::vector<float> scores; // this worker's own
    const std::size_t column = (task / blocks) * headWidth;
    const std::size_t first = (task % blocks) * kQueryBlock;
    const std::size_t count = std::min(kQueryBlock, nq - first);
    scores.resize(count * nk);
    const float *queries = q + first * ldq + column;
    if (k.transposed) {
      math::gemm(false, count, nk, headWidth, scale, queries, ldq, k.data + column * k.ld, k.ld, 0.0f, scores.data(),
                 nk);
    } else {
      math::gemm(true, count, nk, headWidth, scale, queries, ldq, k.data + column, k.ld, 0.0f, scores.data(), nk);
    }
    if (!causalOffset) {
      math::softmaxRowsInPlace(scores.data(), count, nk);
    }
    for (std::size_t i = 0; i < count && causalOffset; ++i) {
      float *row = scores.data() + i * nk;
      const std::size_t visible = std::min(nk, *causalOffset + first + i + 1);
      const float maxScore = *std::max_element(row, row + visible);
      float sum = 0;
      for (std::size_t j = 0; j < visible; ++j) {
        row[j] = std::exp(row[j] - maxScore);
        sum += row[j];
      }
      for (std::size_t j = 0; j < visible; ++j) {
        row[j] /= sum;
      }
      std::fill(row + visible, row + nk, 0.0f);
    }
    math::gemm(false, count, headWidth, nk, 1.0f, scores.data(), nk, v + column, ldv, 0.0f, out + first * ldo + column,
               ldo);
  });
}

void addInPlace(std::vector<float> &x, const std::vector<float> &y) {
  for (std::size_t i = 0; i < x.size(); ++i) {
    x[i] += y[i];
  }
}

} // namespace

void LayerNorm::apply(const float *x, std::size_t n, float *y) const {
  math::layerNorm(x, n, gamma.size(), gamma.data(), beta.data(), kLayerNormEpsilon, y);
}

Result<std::shared_ptr<const WhisperModel>> WhisperModel::load(ModelFile &file, ComputeType type) {
  if (file.spec != "WhisperSpec") {
    return Error{"model is not a whisper model (spec \"" + file.spec + "\")"};
  }
  auto model = std::shared_ptr<WhisperModel>(new WhisperModel());
  model->computeType_ = type;
  Loader l(file, type);
  WhisperDims &d = model->dims_;
  const Tensor *conv1 = l.tensor("encoder/conv1/weight");
  if (conv1 == nullptr) {
    return *l.error();
  }
  if (conv1->shape.size() != 3 || conv1->shape[2] != 3) {
    return Error{"model has no encoder/conv1/weight of shape [width, mels, 3]"};
  }
  d.model = conv1->shape[0];
  d.mels = conv1->shape[1];
  d.audioContext = l.rowsOf("encoder/position_encodings/encodings");
  d.textContext = l.rowsOf("decoder/position_encodings/encodings");
  d.vocabulary = l.rowsOf("decoder/embeddings/weight");
  d.encoderLayers = l.count("encoder/layer_");
  d.decoderLayers = l.count("decoder/layer_");
  d.encoderHeads = l.heads("encoder/num_heads", d.model);
  d.decoderHeads = l.heads("decoder/num_heads", d.model);
  if (l.error()) {
    return *l.error();
  }
  if (d.encoderLayers == 0 || d.decoderLayers == 0 || d.encoderHeads == 0 || d.decoderHeads == 0 ||
      d.model % d.encoderHeads != 0 || d.model % d.decoderHeads != 0) {
    return Error{"model has an unusable layout of layers and attention heads"};
  }
  // The output projection must be the embeddings (stored as an alias); a separate one
  // would be a model this decoder does not implement. Checked before the embeddings are
  // loaded, which releases their values.
  const Tensor *projection = file.find("decoder/projection/weight");
  const Tensor *embeddings = file.find("decoder/embeddings/weight");
  const bool sameAsEmbeddings =
      projection == embeddings ||
      (projection != nullptr && embeddings != nullptr && projection->type == embeddings->type &&
       projection->shape == embeddings->shape && std::ranges::equal(projection->bytes, embeddings->bytes));
  if (projection != nullptr && !sameAsEmbeddings) {
    return Error{"model has an output projection separate from its embeddings"};
  }
  if (file.find("decoder/projection/bias") != nullptr) {
    return Error{"model has an output projection bias"};
  }
  const std::size_t w = d.model;
  model->conv1_ = l.linear("encoder/conv1", w, d.mels * 3, false);
  model->conv2_ = l.linear("encoder/conv2", w, w * 3, false);
  model->encoderPositions_ = l.floats("encoder/position_encodings/encodings", {d.audioContext, w});
  for (std::size_t i = 0; i < d.encoderLayers; ++i) {
    const std::string p = "encoder/layer_" + std::to_string(i) + "/";
    const std::size_t ffn = l.rowsOf(p + "ffn/linear_0/weight");
    model->encoderLayers_.push_back({l.norm(p + "self_attention/layer_norm", w),
                                     l.linear(p + "self_attention/linear_0", 3 * w, w),
                                     l.linear(p + "self_attention/linear_1", w, w), l.norm(p + "ffn/layer_norm", w),
                                     l.linear(p + "ffn/linear_0", ffn, w), l.linear(p + "ffn/linear_1", w, ffn)});
  }
  model->encoderNorm_ = l.norm("encoder/layer_norm", w);
  model->embeddings_ = l.linear("decoder/embeddings", d.vocabulary, w, true, true);
  model->decoderPositions_ = l.floats("decoder/position_encodings/encodings", {d.textContext, w});
  for (std::size_t i = 0; i < d.decoderLayers; ++i) {
    const std::string p = "decoder/layer_" + std::to_string(i) + "/";
    const std::size_t ffn = l.rowsOf(p + "ffn/linear_0/weight");
    model->decoderLayers_.push_back(
        {l.norm(p + "self_attention/layer_norm", w), l.linear(p + "self_attention/linear_0", 3 * w, w),
         l.linear(p + "self_attention/linear_1", w, w), l.norm(p + "attention/layer_norm", w),
         l.linear(p + "attention/linear_0", w, w), l.linear(p + "attention/linear_1", 2 * w, w),
         l.linear(p + "attention/linear_2", w, w), l.norm(p + "ffn/layer_norm", w),
         l.linear(p + "ffn/linear_0", ffn, w), l.linear(p + "ffn/linear_1", w, ffn)});
  }
  model->decoderNorm_ = l.norm("decoder/layer_norm", w);
  if (l.error()) {
    return *l.error();
  }
  return std::shared_ptr<const WhisperModel>(std::move(model));
}

std::size_t WhisperModel::weightBytes() const {
  std::size_t total =
      conv1_.bytes() + conv2_.bytes() + embeddings_.bytes() + (encoderPositions_.size() + decoderPositions_.size()) * 4;
  for (const auto &layer : encoderLayers_) {
    total += layer.qkv.bytes() + layer.attentionOut.bytes() + layer.ffnIn.bytes() + layer.ffnOut.bytes();
  }
  for (const auto &layer : decoderLayers_) {
    total += layer.selfQkv.bytes() + layer.selfOut.bytes() + layer.crossQuery.bytes() + layer.crossKeyValue.bytes() +
             layer.crossOut.bytes() + layer.ffnIn.bytes() + layer.ffnOut.bytes();
  }
  return total;
}

void WhisperModel::feedForward(const LayerNorm &norm, const LinearWeight &in, const LinearWeight &out,
                               std::vector<float> &x, std::size_t n) const {
  std::vector<float> h(x.size());
  norm.apply(x.data(), n, h.data());
  std::vector<float> inner(n * in.rows());
  in.apply(h.data(), n, inner.data());
  geluInPlace(inner);
  out.apply(inner.data(), n, h.data());
  addInPlace(x, h);
}

std::vector<float> WhisperModel::encode(std::span<const float> input) const {
  const std::size_t w = dims_.model;
  const std::size_t frames = 2 * dims_.audioContext;
  // Anything but a full window is cut or padded with zeros to one.
  std::vector<float> padded;
  std::span<const float> mel = input;
  if (input.size() != dims_.mels * frames) {
    padded.assign(dims_.mels * frames, 0.0f);
    const std::size_t have = input.size() / std::max<std::size_t>(1, dims_.mels);
    for (std::size_t c = 0; c < dims_.mels && have > 0; ++c) {
      std::copy_n(input.begin() + static_cast<std::ptrdiff_t>(c * have), std::min(have, frames),
                  padded.begin() + static_cast<std::ptrdiff_t>(c * frames));
    }
    mel = padded;
  }
  const std::size_t t = dims_.audioContext;
  // conv1: kernel 3, padding 1, over [mels × frames]; columns are (channel, tap).
  std::vector<float> columns(frames * dims_.mels * 3, 0.0f);
  for (std::size_t f = 0; f < frames; ++f) {
    for (std::size_t c = 0; c < dims_.mels; ++c) {
      for (std::size_t k = 0; k < 3; ++k) {
        if (f + k >= 1 && f + k - 1 < frames) {
          columns[(f * dims_.mels + c) * 3 + k] = mel[c * frames + f + k - 1];
        }
      }
    }
  }
  std::vector<float> first(frames * w);
  conv1_.apply(columns.data(), frames, first.data());
  geluInPlace(first);
  // conv2: kernel 3, stride 2, padding 1, over [frames × width].
  columns.assign(t * w * 3, 0.0f);
  for (std::size_t o = 0; o < t; ++o) {
    for (std::size_t k = 0; k < 3; ++k) {
      const std::size_t f = 2 * o + k;
      if (f < 1 || f - 1 >= frames) {
        continue;
      }
      const float *src = first.data() + (f - 1) * w;
      for (std::size_t c = 0; c < w; ++c) {
        columns[(o * w + c) * 3 + k] = src[c];
      }
    }
  }
  std::vector<float> x(t * w);
  conv2_.apply(columns.data(), t, x.data());
  // The convolutions' buffers (15 MB for the base size) are not held through the layers.
  columns = {};
  first = {};
  padded = {};
  geluInPlace(x);
  addInPlace(x, encoderPositions_);

  const std::size_t headWidth = w / dims_.encoderHeads;
  std::vector<float> h(t * w);
  std::vector<float> qkv(t * 3 * w);
  std::vector<float> attended(t * w);
  for (const auto &layer : encoderLayers_) {
    layer.attentionNorm.apply(x.data(), t, h.data());
    layer.qkv.apply(h.data(), t, qkv.data());
    attention(qkv.data(), 3 * w, t, Keys{qkv.data() + w, 3 * w, false}, qkv.data() + 2 * w, 3 * w, t,
              dims_.encoderHeads, headWidth, attended.data(), w, std::nullopt);
    layer.attentionOut.apply(attended.data(), t, h.data());
    addInPlace(x, h);
    feedForward(layer.ffnNorm, layer.ffnIn, layer.ffnOut, x, t);
  }
  encoderNorm_.apply(x.data(), t, h.data());
  return h;
}

CrossAttention WhisperModel::crossAttention(const std::vector<float> &encoded) const {
  const std::size_t w = dims_.model;
  const std::size_t t = dims_.audioContext;
  CrossAttention cross;
  std::vector<float> kv(t * 2 * w);
  for (const auto &layer : decoderLayers_) {
    layer.crossKeyValue.apply(encoded.data(), t, kv.data());
    std::vector<float> keys(t * w);
    std::vector<float> values(t * w);
    for (std::size_t i = 0; i < t; ++i) {
      const float *row = kv.data() + i * 2 * w;
      for (std::size_t c = 0; c < w; ++c) {
        keys[c * t + i] = row[c];
      }
      std::copy_n(row + w, w, values.begin() + static_cast<std::ptrdiff_t>(i * w));
    }
    cross.keys.push_back(std::move(keys));
    cross.values.push_back(std::move(values));
  }
  return cross;
}

DecoderCache WhisperModel::newCache() const {
  DecoderCache cache;
  cache.keys.resize(dims_.decoderLayers);
  cache.values.resize(dims_.decoderLayers);
  return cache;
}

Result<std::vector<float>> WhisperModel::decode(const CrossAttention &cross, std::span<DecoderCache *const> caches,
                                                std::span<const int> tokens, std::size_t count) const {
  const std::size_t w = dims_.model;
  const std::size_t b = caches.size();
  const std::size_t n = b * count;
  if (b == 0 || count == 0) {
    return std::vector<float>{};
  }
  if (tokens.size() != n) {
    return Error{"decoder was given a wrong number of tokens"};
  }
  const std::size_t past = caches[0]->length;
  for (const DecoderCache *cache : caches) {
    if (cache->length != past || cache->keys.size() != dims_.decoderLayers) {
      return Error{"decoder hypotheses differ in length"};
    }
  }
  if (past + count > dims_.textContext) {
    return Error{"decoded text is longer than the model's " + std::to_string(dims_.textContext) + " positions"};
  }
  std::vector<float> x(n * w);
  std::vector<float> row(w);
  for (std::size_t i = 0; i < n; ++i) {
    const int token = tokens[i];
    if (token < 0 || static_cast<std::size_t>(token) >= dims_.vocabulary) {
      return Error{"token " + std::to_string(token) + " is outside the vocabulary"};
    }
    embeddings_.expandRows(static_cast<std::size_t>(token), 1, row.data());
    const float *position = decoderPositions_.data() + (past + i % count) * w;
    for (std::size_t c = 0; c < w; ++c) {
      x[i * w + c] = row[c] + position[c];
    }
  }
  const std::size_t headWidth = w / dims_.decoderHeads;
  const std::size_t t = dims_.audioContext;
  std::vector<float> h(n * w);
  std::vector<float> qkv(n * 3 * w);
  std::vector<float> attended(n * w);
  for (std::size_t l = 0; l < decoderLayers_.size(); ++l) {
    const auto &layer = decoderLayers_[l];
    layer.selfNorm.apply(x.data(), n, h.data());
    layer.selfQkv.apply(h.data(), n, qkv.data());
    for (std::size_t s = 0; s < b; ++s) {
      auto &keys = caches[s]->keys[l];
      auto &values = caches[s]->values[l];
      keys.resize((past + count) * w);
      values.resize((past + count) * w);
      for (std::size_t i = 0; i < count; ++i) {
        const float *src = qkv.data() + (s * count + i) * 3 * w;
        std::copy_n(src + w, w, keys.begin() + static_cast<std::ptrdiff_t>((past + i) * w));
        std::copy_n(src + 2 * w, w, values.begin() + static_cast<std::ptrdiff_t>((past + i) * w));
      }
      attention(qkv.data() + s * count * 3 * w, 3 * w, count, Keys{keys.data(), w, false}, values.data(), w,
                past + count, dims_.decoderHeads, headWidth, attended.data() + s * count * w, w, past);
    }
    layer.selfOut.apply(attended.data(), n, h.data());
    addInPlace(x, h);

    layer.crossNorm.apply(x.data(), n, h.data());
    std::vector<float> query(n * w);
    layer.crossQuery.apply(h.data(), n, query.data());
    // Every hypothesis reads the same encoder output: one product for all of them.
    attention(query.data(), w, n, Keys{cross.keys[l].data(), t, true}, cross.values[l].data(), w, t, dims_.decoderHeads,
              headWidth, attended.data(), w, std::nullopt);
    layer.crossOut.apply(attended.data(), n, h.data());
    addInPlace(x, h);
    feedForward(layer.ffnNorm, layer.ffnIn, layer.ffnOut, x, n);
  }
  for (DecoderCache *cache : caches) {
    cache->length = past + count;
  }
  decoderNorm_.apply(x.data(), n, h.data());
  return h;
}

void WhisperModel::logits(const float *hidden, std::size_t n, float *out) const {
  embeddings_.apply(hidden, n, out, dims_.vocabulary);
}

} // namespace tovik::recognition
