// Random numbers with the class library's calls, replaceable by a scripted source in tests.
#pragma once
#include <functional>

namespace platform {

int Random(int n);   // 0 .. n-1; 0 when n <= 0
void Randomize();    // seeds the default source from the clock

// Replaces the source: f(n) must return 0 .. n-1. An empty function restores the default.
void setRandomSource(std::function<int(int)> source);

}  // namespace platform
