// The clip reader's codec libraries (FFmpeg), loaded at run time.
#include "AviClipLibs.h"

#define QZ_CLIP_API_LOADER
#include "AviClipApi.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <dlfcn.h>
#include <mutex>
#include <string>
#include <thread>

namespace platform::clipapi {
namespace {

// Stand-ins for the calls the reader makes before an open succeeds, when nothing loaded.
void noLogLevel(int) {}
const AVInputFormat* noInputFormat(const char*)
{
    return nullptr;
}
int noDictSet(AVDictionary**, const char*, const char*, int)
{
    return AVERROR(ENOSYS);
}
void noDictFree(AVDictionary**) {}
int noOpenInput(AVFormatContext**, const char*, const AVInputFormat*, AVDictionary**)
{
    return AVERROR(ENOSYS);
}

// The name carries the major version the program was built against: major N gives
// "libavutil.so.N". RTLD_NOW resolves every symbol at load time, so a library that lacks one fails
// here rather than at its first call.
void* openLibrary(const char* name, int major)
{
    const std::string file = std::string(name) + ".so." + std::to_string(major);
    return dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
}

// A null library handle gives a null entry without calling dlsym. The result tells whether the
// entry was found.
template <typename F>
bool entry(void* lib, const char* name, F& to)
{
    to = lib ? reinterpret_cast<F>(dlsym(lib, name)) : nullptr;
    return to != nullptr;
}

Api load()
{
    void* util = openLibrary("libavutil", LIBAVUTIL_VERSION_MAJOR);
    void* codec = openLibrary("libavcodec", LIBAVCODEC_VERSION_MAJOR);
    void* format = openLibrary("libavformat", LIBAVFORMAT_VERSION_MAJOR);
    void* scale = openLibrary("libswscale", LIBSWSCALE_VERSION_MAJOR);
    Api a;
    bool ok = true;
#define QZ_FROM_UTIL(name) ok = entry(util, #name, a.name) && ok;
#define QZ_FROM_CODEC(name) ok = entry(codec, #name, a.name) && ok;
#define QZ_FROM_FORMAT(name) ok = entry(format, #name, a.name) && ok;
#define QZ_FROM_SCALE(name) ok = entry(scale, #name, a.name) && ok;
    QZ_AVUTIL_FUNCTIONS(QZ_FROM_UTIL)
    QZ_AVCODEC_FUNCTIONS(QZ_FROM_CODEC)
    QZ_AVFORMAT_FUNCTIONS(QZ_FROM_FORMAT)
    QZ_SWSCALE_FUNCTIONS(QZ_FROM_SCALE)
    if (ok)
        return a;   // the libraries stay loaded for the life of the process
    Api none;
    none.av_log_set_level = noLogLevel;
    none.av_find_input_format = noInputFormat;
    none.av_dict_set = noDictSet;
    none.av_dict_free = noDictFree;
    none.avformat_open_input = noOpenInput;
    return none;
}

// Never destroyed: a loading thread may still run while the process ends.
struct Loader {
    std::mutex mutex;
    std::condition_variable done;
    bool started = false;
    Api api;
    std::atomic<bool> ready{false};

    // load() runs without the mutex held, so other callers can still see started meanwhile. The
    // table is copied in under the lock before ready is set. The release store pairs with the
    // acquire load in api(), and waiters wake only after the copy.
    void run()
    {
        Api a = load();
        std::lock_guard lock(mutex);
        api = a;
        ready.store(true, std::memory_order_release);
        done.notify_all();
    }
};

// Allocated on the heap and never deleted, so a detached loading thread never touches a destroyed
// object at exit.
Loader& loader()
{
    static Loader* l = new Loader;
    return *l;
}

}  // namespace

// The first caller finding no load started runs it on its own thread. Later callers block on done
// until ready is set. started is claimed under the lock both here and in preloadClipLibraries, so
// run() happens once and api is written once.
const Api& api()
{
    Loader& l = loader();
    if (!l.ready.load(std::memory_order_acquire)) {
        std::unique_lock lock(l.mutex);
        if (!l.started) {
            l.started = true;
            lock.unlock();
            l.run();
        } else {
            l.done.wait(lock, [&] { return l.ready.load(); });
        }
    }
    return l.api;
}

}  // namespace platform::clipapi

namespace platform {

// Claims the load under the same lock as api(), so whichever comes first does the load. The
// detached thread holds the Loader by reference, which is fine because the Loader is never
// destroyed.
void preloadClipLibraries()
{
    clipapi::Loader& l = clipapi::loader();
    std::lock_guard lock(l.mutex);
    if (l.started)
        return;
    l.started = true;
    std::thread([&l] { l.run(); }).detach();
}

}  // namespace platform
