// Random numbers with the class library's calls, replaceable by a scripted source in tests.
#include "platform/Random.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <random>

namespace platform {

namespace {
std::mutex mutex;
std::mt19937 engine;  // a fixed sequence until Randomize, as in the class library
std::function<int(int)> source;
}

int Random(int n)
{
    if (n <= 0)
        return 0;
    std::function<int(int)> f;
    {
        std::lock_guard<std::mutex> lock(mutex);
        f = source;
        if (!f)
            return int(std::uniform_int_distribution<int>(0, n - 1)(engine));
    }
    const int v = f(n);
    // A source that breaks its contract is kept in range rather than trusted.
    return v < 0 || v >= n ? ((v % n) + n) % n : v;
}

void Randomize()
{
    std::lock_guard<std::mutex> lock(mutex);
    const auto t = std::chrono::high_resolution_clock::now().time_since_epoch().count();
    std::seed_seq seq{std::uint32_t(t), std::uint32_t(std::uint64_t(t) >> 32), std::uint32_t(std::random_device{}())};
    engine.seed(seq);
}

void setRandomSource(std::function<int(int)> f)
{
    std::lock_guard<std::mutex> lock(mutex);
    source = std::move(f);
}

}  // namespace platform
