// Samples stored as plain numbers, converted to float pixels one type at a time so that the loop
// over a frame holds no decision.
#include "image/raw_samples.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

namespace backlaue {

namespace {

// The bytes are swapped as an integer and only then become a T, since a float with its bytes still
// reversed could be a NaN whose bits change when it is copied. memcpy lets the data start at any
// address. On a little-endian machine the bytes 01 02 load as 0x0201, and swapped as 0x0102 = 258.
template <typename T>
T Load(const std::uint8_t* at, bool swap) {
  using Bits = std::conditional_t<
      sizeof(T) == 1, std::uint8_t,
      std::conditional_t<sizeof(T) == 2, std::uint16_t,
                         std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>>;
  Bits bits;
  std::memcpy(&bits, at, sizeof bits);
  if (swap) {
    if constexpr (sizeof(T) == 2) bits = __builtin_bswap16(bits);
    if constexpr (sizeof(T) == 4) bits = __builtin_bswap32(bits);
    if constexpr (sizeof(T) == 8) bits = __builtin_bswap64(bits);
  }
  T value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

template <typename T>
size_t Convert(const std::uint8_t* data, size_t count, bool swap, float* out) {
  size_t invalid = 0;
  for (size_t i = 0; i < count; ++i, data += sizeof(T)) {
    const T value = Load<T>(data, swap);
    if constexpr (std::is_floating_point_v<T>) {
      // A double beyond the range of a float has no float value (the cast would be undefined).
      if (!std::isfinite(value) || std::fabs(value) > std::numeric_limits<float>::max()) {
        out[i] = 0.0f;
        ++invalid;
        continue;
      }
    }
    // Integers beyond 2^24 may round: 16777217 becomes 16777216. None lies outside a float's
    // range, so integer types return 0.
    out[i] = static_cast<float>(value);
  }
  return invalid;
}

}  // namespace

float RawFullScale(RawSampleType type) {
  if (type.kind == RawSampleKind::kFloat) return 0.0f;
  // A signed type gives one bit to the sign: 2 bytes reach 2^15 - 1 = 32767, unsigned 65535. For 4
  // and 8 bytes the result rounds up to the power of two, as Convert rounds the largest integer,
  // so the two still compare equal.
  const int bits = 8 * type.bytes - (type.kind == RawSampleKind::kSigned ? 1 : 0);
  return static_cast<float>(std::ldexp(1.0, bits) - 1.0);
}

size_t ConvertRawSamples(const std::uint8_t* data, size_t count, RawSampleType type, float* out) {
  // Swap when data and machine differ in order: big-endian data on a little-endian machine gives
  // true != false. One-byte samples ignore it.
  const bool swap = type.big_endian != (std::endian::native == std::endian::big);
  switch (type.kind) {
    case RawSampleKind::kFloat:
      return type.bytes == 8 ? Convert<double>(data, count, swap, out)
                             : Convert<float>(data, count, swap, out);
    case RawSampleKind::kSigned:
      switch (type.bytes) {
        case 1:
          return Convert<std::int8_t>(data, count, swap, out);
        case 2:
          return Convert<std::int16_t>(data, count, swap, out);
        case 4:
          return Convert<std::int32_t>(data, count, swap, out);
        default:
          return Convert<std::int64_t>(data, count, swap, out);
      }
    case RawSampleKind::kUnsigned:
      break;
  }
  switch (type.bytes) {
    case 1:
      return Convert<std::uint8_t>(data, count, swap, out);
    case 2:
      return Convert<std::uint16_t>(data, count, swap, out);
    case 4:
      return Convert<std::uint32_t>(data, count, swap, out);
    default:
      return Convert<std::uint64_t>(data, count, swap, out);
  }
}

}  // namespace backlaue
