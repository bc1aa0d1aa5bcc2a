// Errors a screen ignores on purpose: a media call that fails leaves the screen going on without
// the file or sound.
#pragma once

namespace platform {

// Runs f; whatever it throws is dropped.
template <class F>
void IgnoreErrors(F&& f) noexcept
{
    try {
        f();
    } catch (...) {
    }
}

}  // namespace platform
