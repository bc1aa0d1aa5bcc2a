// The clip reader's codec libraries (FFmpeg): loaded at run time, not with the program.
#pragma once

namespace platform {

// Starts loading the codec libraries on a thread of their own, so that the first window does
// not wait for them; the clip reader waits for them at its first use (and loads them itself
// when nobody started it). Harmless to call again.
void preloadClipLibraries();

}  // namespace platform
