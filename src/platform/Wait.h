// The one wait of the suite: handles events until a condition holds, without spinning.
#pragma once
#include <functional>

namespace platform {

// Blocks on the event queue and re-tests the condition after each batch of events.
// Returns true when the condition holds, false when timeoutMs (>= 0) ran out first.
// Timers, clicks and keys are handled inside the wait.
// recheckMs bounds how long the condition goes untested when no event comes (for
// conditions that change without one); a wait whose condition only changes through
// events may pass a long interval and then costs nothing while it waits.
// userInput false holds mouse and key events back until a later wait or pump takes them.
// A program asked to close (TApplication::closeRequested) is held by no wait: a wait under
// way then returns false at once, and so does every wait begun after it.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = -1, int recheckMs = 10,
               bool userInput = true);

// Handles the events that are pending now and returns (the class library's
// ProcessMessages). Never use it in a loop to wait: use waitUntil.
void processMessages();

}  // namespace platform
