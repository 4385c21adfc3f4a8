#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace gaugewell {

/// xoshiro256**: the same sequence on every platform, which the standard distributions do not promise.
class SeededRandom
{
public:
    explicit SeededRandom(std::uint64_t seed)
    {
        for (auto& word : m_state)
            word = splitMix(seed);
    }

    std::uint64_t next()
    {
        const std::uint64_t result = rotate(m_state[1] * 5, 7) * 9;
        const std::uint64_t shifted = m_state[1] << 17;
        m_state[2] ^= m_state[0];
        m_state[3] ^= m_state[1];
        m_state[1] ^= m_state[2];
        m_state[0] ^= m_state[3];
        m_state[2] ^= shifted;
        m_state[3] = rotate(m_state[3], 45);
        return result;
    }

    /// The slight modulo bias does not matter for test data.
    std::uint64_t below(std::uint64_t bound) { return bound == 0 ? 0 : next() % bound; }
    std::uint64_t between(std::uint64_t low, std::uint64_t high) { return low + below(high - low + 1); }
    double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    bool chance(double probability) { return unit() < probability; }

    template <typename T, std::size_t N> const T& pick(const std::array<T, N>& items) { return items[below(N)]; }

    /// A seed for a separate stream, so that one file's text does not depend on the others'.
    static std::uint64_t derive(std::uint64_t seed, std::uint64_t salt)
    {
        return SeededRandom(seed ^ (salt * 0x9e3779b97f4a7c15ULL)).next();
    }

    /// Text in the form of a UUID: 8-4-4-4-12 lower-case hexadecimal digits.
    std::string uuid()
    {
        static constexpr char hex[] = "0123456789abcdef";
        const std::uint64_t high = next();
        const std::uint64_t low = next();
        std::string text;
        text.reserve(36);
        for (int i = 0; i < 32; ++i) {
            if (i == 8 || i == 12 || i == 16 || i == 20)
                text += '-';
            const std::uint64_t word = i < 16 ? high : low;
            text += hex[(word >> ((i % 16) * 4)) & 15];
        }
        return text;
    }

private:
    static std::uint64_t rotate(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

    static std::uint64_t splitMix(std::uint64_t& x)
    {
        std::uint64_t z = (x += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }

    std::array<std::uint64_t, 4> m_state{};
};

} // namespace gaugewell
