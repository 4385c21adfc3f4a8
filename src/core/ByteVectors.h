#pragma once

#include <cstdint>
#include <cstring>

namespace gaugewell {

// Sixteen bytes in the compilers' generic vectors, which become the processor's baseline vector instructions
// (SSE2 on every x86-64, NEON on ARM64) without naming any, or plain words where there are none.
using Bytes16 = std::uint8_t __attribute__((vector_size(16)));
using Mask16 = std::int8_t __attribute__((vector_size(16))); // a compare's result: each byte all ones or zero
using Words16 = std::uint64_t __attribute__((vector_size(16)));

inline Bytes16 bytes16At(const char* at)
{
    Bytes16 bytes;
    std::memcpy(&bytes, at, sizeof bytes);
    return bytes;
}

} // namespace gaugewell
