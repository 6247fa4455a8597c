/*
 * Serves 64-bit random words from a per-thread buffer and shapes them into bounded integers
 * without bias. Both range functions draw through random_u64, which takes the next word and
 * refills the buffer once it is used up. The state is thread-local, so no locking is needed.
 */
#include "dynamic/random_source.hpp"

#include <openssl/rand.h>

#include <array>
#include <cstddef>
#include <limits>
#include <random>

#include "base/openssl_start.hpp"

namespace quorvel::engine::dynamic {
namespace {

class ThreadRandom {
  public:
    std::uint64_t next() {
        if (used_ == buffer_.size()) refill();
        return buffer_[used_++];
    }

  private:
    void refill() {
        auto* bytes = reinterpret_cast<unsigned char*>(buffer_.data());
        const int size = static_cast<int>(buffer_.size() * sizeof(std::uint64_t));
        load_openssl_config();  // the system's policy may choose the generator
        if (RAND_bytes(bytes, size) != 1) {
            for (auto& word : buffer_)
                word = fallback()();
        }
        used_ = 0;
    }

    static std::mt19937_64& fallback() {
        thread_local std::mt19937_64 engine = [] {
            std::random_device device;
            std::seed_seq seed{device(), device(), device(), device(), device(), device()};
            return std::mt19937_64(seed);
        }();
        return engine;
    }

    std::array<std::uint64_t, 64> buffer_{};
    // Starting at the end marks the buffer as used up, so the first draw refills it instead of
    // returning the initial zeros.
    std::size_t used_ = buffer_.size();
};

ThreadRandom& thread_random() {
    thread_local ThreadRandom random;
    return random;
}

}  // namespace

std::uint64_t random_u64() {
    return thread_random().next();
}

// For a bound of 10 the threshold is 2^64 mod 10 = 6: values 0 to 5 are redrawn, and the rest
// divide evenly among the ten remainders.
std::uint64_t random_below(std::uint64_t bound) {
    // Reject the low values that would make some results more likely.
    const std::uint64_t threshold = (0 - bound) % bound;
    for (;;) {
        const std::uint64_t value = random_u64();
        if (value >= threshold) return value % bound;
    }
}

std::int64_t random_between(std::int64_t low, std::int64_t high) {
    // Unsigned subtraction stays defined even across the full signed range. There, span + 1 would
    // wrap to 0, which random_below cannot take, so a raw word is used.
    const std::uint64_t span = static_cast<std::uint64_t>(high) - static_cast<std::uint64_t>(low);
    const std::uint64_t offset =
        span == std::numeric_limits<std::uint64_t>::max() ? random_u64() : random_below(span + 1);
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(low) + offset);
}

}  // namespace quorvel::engine::dynamic
