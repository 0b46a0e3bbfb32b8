#include "recognition/model_file.hpp"

#include "platform/mapped_file.hpp"

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

namespace tovik::recognition {

namespace {

// Reads little-endian values from a byte range and remembers the first shortfall.
class Reader {
public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}

  template <typename T> T read() {
    T value{};
    if (bytes_.size() - at_ < sizeof(T)) {
      fail();
      return value;
    }
    std::memcpy(&value, bytes_.data() + at_, sizeof(T));
    at_ += sizeof(T);
    return value;
  }

  std::string readString() {
    const auto length = read<std::uint16_t>();
    std::string_view raw = take(length);
    // Stored with its terminating NUL; the text ends at the first one.
    return std::string(raw.substr(0, raw.find('\0')));
  }

  std::string_view take(std::size_t n) {
    if (bytes_.size() - at_ < n) {
      fail();
      return {};
    }
    const auto out = bytes_.substr(at_, n);
    at_ += n;
    return out;
  }

  [[nodiscard]] bool failed() const { return failed_; }
  // Where the first read that ran past the end began.
  [[nodiscard]] std::size_t position() const { return failedAt_; }

private:
  void fail() {
    if (!failed_) {
      failedAt_ = at_;
    }
    failed_ = true;
    at_ = bytes_.size();
  }

  std::size_t failedAt_ = 0;
  std::string_view bytes_;
  std::size_t at_ = 0;
  bool failed_ = false;
};

Error truncated(const Reader &r) {
  return Error{"model file is cut off at byte " + std::to_string(r.position())};
}

// Where a tensor's values go: given their offset and length in the file, the bytes and
// the memory that keeps them.
struct Stored {
  std::span<const unsigned char> bytes;
  std::shared_ptr<const void> storage;
};
using Store = std::function<Result<Stored>(std::size_t offset, std::size_t length)>;

} // namespace

const char *dataTypeName(DataType type) {
  switch (type) {
  case DataType::float32:
    return "float32";
  case DataType::int8:
    return "int8";
  case DataType::int16:
    return "int16";
  case DataType::int32:
    return "int32";
  case DataType::float16:
    return "float16";
  case DataType::bfloat16:
    return "bfloat16";
  }
  return "unknown";
}

std::size_t dataTypeSize(DataType type) {
  switch (type) {
  case DataType::int8:
    return 1;
  case DataType::int16:
  case DataType::float16:
  case DataType::bfloat16:
    return 2;
  case DataType::float32:
  case DataType::int32:
    return 4;
  }
  return 0;
}

float halfToFloat(std::uint16_t half) {
  const std::uint32_t sign = static_cast<std::uint32_t>(half & 0x8000U) << 16U;
  const std::uint32_t exponent = (half >> 10U) & 0x1FU;
  const std::uint32_t mantissa = half & 0x3FFU;
  if (exponent == 0) {
    // Zero or subnormal: mantissa · 2^-24.
    const float magnitude = std::ldexp(static_cast<float>(mantissa), -24);
    return sign != 0 ? -magnitude : magnitude;
  }
  std::uint32_t bits = 0;
  if (exponent == 0x1FU) {
    bits = sign | 0x7F800000U | (mantissa << 13U);
  } else {
    bits = sign | ((exponent + 112U) << 23U) | (mantissa << 13U);
  }
  return std::bit_cast<float>(bits);
}

std::uint16_t floatToHalf(float value) {
  const auto bits = std::bit_cast<std::uint32_t>(value);
  const auto sign = static_cast<std::uint16_t>((bits >> 16U) & 0x8000U);
  const float magnitude = std::abs(value);
  if (std::isnan(value)) {
    return static_cast<std::uint16_t>(sign | 0x7E00U);
  }
  if (magnitude >= 65520.0f) {
    return static_cast<std::uint16_t>(sign | 0x7C00U);
  }
  if (magnitude < 6.103515625e-05f) {
    // Subnormal half: round to nearest even multiple of 2^-24.
    const float scaled = std::nearbyint(std::ldexp(magnitude, 24));
    return static_cast<std::uint16_t>(sign | static_cast<std::uint16_t>(scaled));
  }
  const std::uint32_t abs = bits & 0x7FFFFFFFU;
  // Round to nearest even on the 13 dropped mantissa bits.
  const std::uint32_t rounded = abs + 0xFFFU + ((abs >> 13U) & 1U);
  return static_cast<std::uint16_t>(sign | ((rounded - (112U << 23U)) >> 13U));
}

std::size_t Tensor::elements() const {
  std::size_t n = 1;
  for (auto d : shape) {
    n *= d;
  }
  return n;
}

std::vector<float> Tensor::toFloat() const {
  return toFloat(0, elements());
}

std::vector<float> Tensor::toFloat(std::size_t first, std::size_t count) const {
  const std::size_t n = first < elements() ? std::min(count, elements() - first) : 0;
  std::vector<float> out(n);
  const unsigned char *p = bytes.data() + first * dataTypeSize(type);
  for (std::size_t i = 0; i < n; ++i) {
    switch (type) {
    case DataType::float32: {
      float v = 0;
      std::memcpy(&v, p + 4 * i, 4);
      out[i] = v;
      break;
    }
    case DataType::int8:
      out[i] = static_cast<float>(static_cast<std::int8_t>(p[i]));
      break;
    case DataType::int16: {
      std::int16_t v = 0;
      std::memcpy(&v, p + 2 * i, 2);
      out[i] = static_cast<float>(v);
      break;
    }
    case DataType::int32: {
      std::int32_t v = 0;
      std::memcpy(&v, p + 4 * i, 4);
      out[i] = static_cast<float>(v);
      break;
    }
    case DataType::float16: {
      std::uint16_t v = 0;
      std::memcpy(&v, p + 2 * i, 2);
      out[i] = halfToFloat(v);
      break;
    }
    case DataType::bfloat16: {
      std::uint16_t v = 0;
      std::memcpy(&v, p + 2 * i, 2);
      out[i] = std::bit_cast<float>(static_cast<std::uint32_t>(v) << 16U);
      break;
    }
    }
  }
  return out;
}

Result<std::int64_t> Tensor::scalar() const {
  if (elements() != 1) {
    return Error{"attribute is not a single value"};
  }
  const unsigned char *p = bytes.data();
  switch (type) {
  case DataType::int8:
    return static_cast<std::int64_t>(static_cast<std::int8_t>(p[0]));
  case DataType::int16: {
    std::int16_t v = 0;
    std::memcpy(&v, p, 2);
    return static_cast<std::int64_t>(v);
  }
  case DataType::int32: {
    std::int32_t v = 0;
    std::memcpy(&v, p, 4);
    return static_cast<std::int64_t>(v);
  }
  default:
    return Error{"attribute is not an integer"};
  }
}

std::shared_ptr<Tensor> Tensor::holding(std::vector<std::size_t> shape, DataType type,
                                        std::vector<unsigned char> values) {
  auto owned = std::make_shared<const std::vector<unsigned char>>(std::move(values));
  auto tensor = std::make_shared<Tensor>();
  tensor->shape = std::move(shape);
  tensor->type = type;
  tensor->bytes = std::span<const unsigned char>(*owned);
  tensor->storage = std::move(owned);
  return tensor;
}

const Tensor *ModelFile::find(std::string_view name) const {
  const auto it = tensors.find(name);
  return it == tensors.end() ? nullptr : it->second.get();
}

void ModelFile::release(std::string_view name) {
  const auto it = tensors.find(name);
  if (it != tensors.end()) {
    it->second->bytes = {};
    it->second->storage.reset();
  }
}

namespace {

Result<ModelFile> parse(std::string_view bytes, const Store &store) {
  Reader r(bytes);
  ModelFile model;
  model.binaryVersion = r.read<std::uint32_t>();
  if (r.failed()) {
    return truncated(r);
  }
  if (model.binaryVersion == 0 || model.binaryVersion > kNewestBinaryVersion) {
    return Error{"unsupported model binary version " + std::to_string(model.binaryVersion) + " (1 to " +
                 std::to_string(kNewestBinaryVersion) + " are read)"};
  }
  model.specRevision = 1;
  if (model.binaryVersion >= 2) {
    model.spec = r.readString();
    model.specRevision = r.read<std::uint32_t>();
  }
  const auto count = r.read<std::uint32_t>();
  if (r.failed()) {
    return truncated(r);
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    std::string name = r.readString();
    auto tensor = std::make_shared<Tensor>();
    const auto rank = r.read<std::uint8_t>();
    std::size_t elements = 1;
    for (std::uint8_t d = 0; d < rank; ++d) {
      tensor->shape.push_back(r.read<std::uint32_t>());
      const std::size_t dim = tensor->shape.back();
      if (dim != 0 && elements > bytes.size() / dim) {
        return Error{"tensor " + name + " is larger than the model file"};
      }
      elements *= dim;
    }
    std::size_t byteCount = 0;
    if (model.binaryVersion >= 4) {
      const auto typeId = r.read<std::uint8_t>();
      if (typeId > static_cast<std::uint8_t>(DataType::bfloat16)) {
        return Error{"tensor " + name + " has unknown data type " + std::to_string(typeId)};
      }
      tensor->type = static_cast<DataType>(typeId);
      byteCount = r.read<std::uint32_t>();
    } else {
      // Older files give the item width only: 4 is float32, 2 int16, 1 int8.
      const auto width = r.read<std::uint8_t>();
      switch (width) {
      case 4:
        tensor->type = DataType::float32;
        break;
      case 2:
        tensor->type = DataType::int16;
        break;
      case 1:
        tensor->type = DataType::int8;
        break;
      default:
        return Error{"tensor " + name + " has unknown item width " + std::to_string(width)};
      }
      byteCount = std::size_t{r.read<std::uint32_t>()} * width;
    }
    if (r.failed()) {
      return truncated(r);
    }
    if (byteCount != elements * dataTypeSize(tensor->type)) {
      return Error{"tensor " + name + " has " + std::to_string(byteCount) + " bytes for its shape of " +
                   std::to_string(elements) + " " + dataTypeName(tensor->type) + " values"};
    }
    const auto data = r.take(byteCount);
    if (r.failed()) {
      return truncated(r);
    }
    auto stored = store(static_cast<std::size_t>(data.data() - bytes.data()), data.size());
    if (!stored) {
      return stored.error();
    }
    tensor->bytes = stored.value().bytes;
    tensor->storage = std::move(stored.value().storage);
    model.tensors.insert_or_assign(std::move(name), std::move(tensor));
  }
  if (model.binaryVersion >= 3) {
    const auto aliases = r.read<std::uint32_t>();
    for (std::uint32_t i = 0; i < aliases && !r.failed(); ++i) {
      std::string alias = r.readString();
      const std::string target = r.readString();
      if (r.failed()) {
        break;
      }
      // A quantised tensor's scale follows it under its alias too.
      for (const std::string suffix : {"", "_scale"}) {
        const auto it = model.tensors.find(target + suffix);
        if (it != model.tensors.end()) {
          model.tensors.insert_or_assign(alias + suffix, it->second);
        }
      }
    }
    if (r.failed()) {
      return truncated(r);
    }
  }
  return model;
}

} // namespace

Result<ModelFile> parseModelFile(std::string_view bytes) {
  auto copy = std::make_shared<const std::string>(bytes);
  const auto *base = reinterpret_cast<const unsigned char *>(copy->data());
  return parse(*copy, [&](std::size_t offset, std::size_t length) -> Result<Stored> {
    return Stored{{base + offset, length}, copy};
  });
}

Result<ModelFile> readModelFile(const std::filesystem::path &file) {
  auto opened = platform::MappedFile::open(file);
  if (!opened) {
    return opened.error();
  }
  const platform::MappedFile &mapped = opened.value();
  // The whole file is mapped while its headers are read (only their pages are touched);
  // each tensor then keeps a range of its own.
  auto whole = mapped.map(0, static_cast<std::size_t>(mapped.size()));
  if (!whole) {
    return whole.error();
  }
  const auto all = whole.value().bytes();
  return parse({reinterpret_cast<const char *>(all.data()), all.size()},
               [&](std::size_t offset, std::size_t length) -> Result<Stored> {
                 auto range = mapped.map(offset, length);
                 if (!range) {
                   return range.error();
                 }
                 auto kept = std::make_shared<const platform::MappedRange>(std::move(range).value());
                 return Stored{kept->bytes(), kept};
               });
}

} // namespace tovik::recognition
