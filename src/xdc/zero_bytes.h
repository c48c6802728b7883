// The search the reader makes of every padding and every name field's fill:
// each must be all zeros, and nearly all of them are.
#ifndef QORVEN_XDC_ZERO_BYTES_H_
#define QORVEN_XDC_ZERO_BYTES_H_

#include <cstddef>
#include <cstdint>

namespace qorven {

// The index of the first of the `count` bytes at `bytes` that is not zero,
// or `count` when all are zero.
std::size_t firstNonZero(const std::uint8_t* bytes, std::size_t count);

}  // namespace qorven

#endif  // QORVEN_XDC_ZERO_BYTES_H_
