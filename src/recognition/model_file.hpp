#pragma once

#include "common/error.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The binary model format of CTranslate2 (`model.bin`): a version, the model spec's
// name and revision, named tensors, then aliases between names.
namespace tovik::recognition {

enum class DataType : std::uint8_t { float32 = 0, int8 = 1, int16 = 2, int32 = 3, float16 = 4, bfloat16 = 5 };

[[nodiscard]] const char *dataTypeName(DataType type);
[[nodiscard]] std::size_t dataTypeSize(DataType type);

struct Tensor {
  std::vector<std::size_t> shape;
  DataType type = DataType::float32;
  // The stored values, in memory `storage` keeps alive: a mapped range of the model file,
  // or a copy. Empty once the tensor has been released.
  std::span<const unsigned char> bytes;
  std::shared_ptr<const void> storage;

  // A tensor holding its own copy of `values`.
  [[nodiscard]] static std::shared_ptr<Tensor> holding(std::vector<std::size_t> shape, DataType type,
                                                       std::vector<unsigned char> values);

  [[nodiscard]] std::size_t elements() const;
  // The values as float32; integer types are returned as their plain values.
  [[nodiscard]] std::vector<float> toFloat() const;
  // Elements [first, first + count) the same way: large tensors a block at a time.
  [[nodiscard]] std::vector<float> toFloat(std::size_t first, std::size_t count) const;
  // A scalar attribute (rank 0 or a single element) as an integer.
  [[nodiscard]] Result<std::int64_t> scalar() const;
};

struct ModelFile {
  std::uint32_t binaryVersion = 0;
  std::string spec;
  std::uint32_t specRevision = 0;
  // Aliases point at the same tensor as the name they stand for.
  std::map<std::string, std::shared_ptr<Tensor>, std::less<>> tensors;

  [[nodiscard]] const Tensor *find(std::string_view name) const;
  // Lets go of a tensor's values once they have been read (its shape and type stay): the
  // pages of a mapped file leave the process, so loading never holds the whole file.
  void release(std::string_view name);
};

// Binary versions 1 to 6, as CTranslate2's own loader accepts them.
inline constexpr std::uint32_t kNewestBinaryVersion = 6;

// From bytes in memory, which the tensors copy.
[[nodiscard]] Result<ModelFile> parseModelFile(std::string_view bytes);
// From a file, each tensor on a mapped range of its own: a tensor's pages are read when
// it is used and leave memory when it is released.
[[nodiscard]] Result<ModelFile> readModelFile(const std::filesystem::path &file);

// Half and brain-float conversions used when loading.
[[nodiscard]] float halfToFloat(std::uint16_t half);
[[nodiscard]] std::uint16_t floatToHalf(float value);

} // namespace tovik::recognition
