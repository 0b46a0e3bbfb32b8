#pragma once

#include "common/error.hpp"
#include "recognition/linear_weight.hpp"
#include "recognition/model_file.hpp"

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

namespace tovik::recognition {

struct WhisperDims {
  std::size_t mels = 0;
  std::size_t audioContext = 0; // encoder positions; the input window is twice as many frames
  std::size_t textContext = 0;  // decoder positions
  std::size_t model = 0;
  std::size_t encoderHeads = 0;
  std::size_t decoderHeads = 0;
  std::size_t encoderLayers = 0;
  std::size_t decoderLayers = 0;
  std::size_t vocabulary = 0;
};

struct LayerNorm {
  std::vector<float> gamma;
  std::vector<float> beta;
  // y = (x − mean) / sqrt(var + 1e-5) · gamma + beta, row by row.
  void apply(const float *x, std::size_t n, float *y) const;
};

// Keys and values of the encoder output for each decoder layer: computed once per
// 30-second window and shared, read-only, by every hypothesis decoded from it.
struct CrossAttention {
  // per layer, transposed: [model × audioContext], so that each head's keys are one
  // contiguous block the few decoder queries multiply without repacking it every step
  std::vector<std::vector<float>> keys;
  std::vector<std::vector<float>> values; // per layer, [audioContext × model]
};

// One hypothesis' self-attention keys and values, one row per decoded position.
struct DecoderCache {
  std::vector<std::vector<float>> keys;
  std::vector<std::vector<float>> values;
  std::size_t length = 0;
};

// The Whisper encoder-decoder of a CTranslate2 "WhisperSpec" model. Immutable after
// loading: every method may run on several threads at once.
class WhisperModel {
public:
  // Releases the file's weight tensors as it builds them (ModelFile::release), so the
  // file's pages and the model never both stay in memory whole.
  [[nodiscard]] static Result<std::shared_ptr<const WhisperModel>> load(ModelFile &file, ComputeType type);

  [[nodiscard]] const WhisperDims &dims() const { return dims_; }
  [[nodiscard]] ComputeType computeType() const { return computeType_; }
  [[nodiscard]] std::size_t weightBytes() const;

  // mel: [mels × 2·audioContext] → encoder output [audioContext × model]. Other lengths
  // are read as [mels × n] and cut or padded with zeros to the window.
  [[nodiscard]] std::vector<float> encode(std::span<const float> mel) const;
  [[nodiscard]] CrossAttention crossAttention(const std::vector<float> &encoded) const;
  [[nodiscard]] DecoderCache newCache() const;

  // Feeds `count` new tokens to each of several hypotheses of equal cache length
  // (tokens is [caches × count]), extends their caches and returns the final-normed
  // hidden states [caches × count × model]. Fails past the text context.
  [[nodiscard]] Result<std::vector<float>> decode(const CrossAttention &cross, std::span<DecoderCache *const> caches,
                                                  std::span<const int> tokens, std::size_t count) const;
  // Vocabulary scores of hidden states: [n × vocabulary].
  void logits(const float *hidden, std::size_t n, float *out) const;

private:
  struct EncoderLayer {
    LayerNorm attentionNorm;
    LinearWeight qkv;
    LinearWeight attentionOut;
    LayerNorm ffnNorm;
    LinearWeight ffnIn;
    LinearWeight ffnOut;
  };
  struct DecoderLayer {
    LayerNorm selfNorm;
    LinearWeight selfQkv;
    LinearWeight selfOut;
    LayerNorm crossNorm;
    LinearWeight crossQuery;
    LinearWeight crossKeyValue;
    LinearWeight crossOut;
    LayerNorm ffnNorm;
    LinearWeight ffnIn;
    LinearWeight ffnOut;
  };

  void feedForward(const LayerNorm &norm, const LinearWeight &in, const LinearWeight &out, std::vector<float> &x,
                   std::size_t n) const;

  WhisperDims dims_;
  ComputeType computeType_ = ComputeType::float32;
  LinearWeight conv1_; // [model × mels·3]
  LinearWeight conv2_; // [model × model·3]
  std::vector<float> encoderPositions_;
  std::vector<EncoderLayer> encoderLayers_;
  LayerNorm encoderNorm_;
  LinearWeight embeddings_; // [vocabulary × model], also the output projection
  std::vector<float> decoderPositions_;
  std::vector<DecoderLayer> decoderLayers_;
  LayerNorm decoderNorm_;
};

} // namespace tovik::recognition
