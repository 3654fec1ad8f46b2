#include "platform/linux/bounded_call.h"

#include "platform/linux/module_hold.h"

#include <dlfcn.h>
#include <pthread.h>

#include <condition_variable>
#include <mutex>
#include <new>

namespace qvl::platform {
namespace {

// The destructor of the key's values is dlclose itself, so the last reference on the module
// is dropped from the C library's thread exit, with none of the module's code on the stack.
// dlclose's int result is ignored on the way; the calling convention allows that.
void closeModuleAtThreadExit(void* handle) noexcept {
    static pthread_key_t key;
    static const bool created =
        pthread_key_create(&key, reinterpret_cast<void (*)(void*)>(reinterpret_cast<void (*)()>(&dlclose))) == 0;
    if (!created || pthread_setspecific(key, handle) != 0)
        dlclose(handle); // cannot happen with a live key; never leaves the module held forever
}

struct Completion {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
};

struct Start {
    std::unique_ptr<BoundedTask> task;
    std::shared_ptr<Completion> completion;
    void* module = nullptr;
};

void* runTask(void* argument) {
    auto* start = static_cast<Start*>(argument);
    start->task->run();
    start->task.reset();
    {
        const std::lock_guard lock(start->completion->mutex);
        start->completion->done = true;
    }
    start->completion->finished.notify_all();
    void* module = start->module;
    delete start;
    if (module != nullptr)
        closeModuleAtThreadExit(module);
    return nullptr;
}

} // namespace

bool runBounded(std::unique_ptr<BoundedTask> task, std::chrono::milliseconds timeout) noexcept {
    const ModuleHold hold = holdThisModule();
    Start* start = nullptr;
    std::shared_ptr<Completion> completion;
    try {
        completion = std::make_shared<Completion>();
        start = new Start{nullptr, completion, hold.handle};
    } catch (...) {
    }
    pthread_t thread{};
    pthread_attr_t attributes;
    bool started = false;
    if (start != nullptr && (hold.handle != nullptr || !hold.needed) && pthread_attr_init(&attributes) == 0) {
        pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
        start->task = std::move(task);
        started = pthread_create(&thread, &attributes, runTask, start) == 0;
        pthread_attr_destroy(&attributes);
        if (!started)
            task = std::move(start->task);
    }
    if (!started) {
        delete start;
        if (hold.handle != nullptr)
            dlclose(hold.handle);
        task->run();
        return true;
    }
    std::unique_lock lock(completion->mutex);
    return completion->finished.wait_for(lock, timeout, [&] { return completion->done; });
}

} // namespace qvl::platform
