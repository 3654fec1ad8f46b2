// A stand-in module for the loader's refusal tests: built once without ModuleEntry and
// once with a ModuleEntry that refuses to start.

#define QVL_EXPORT extern "C" __attribute__((visibility("default")))

#if !defined(QVL_FAKE_WITHOUT_ENTRY)
QVL_EXPORT bool ModuleEntry(void*) {
#if defined(QVL_FAKE_REFUSES_ENTRY)
    return false;
#else
    return true;
#endif
}
#endif

QVL_EXPORT bool ModuleExit() { return true; }

QVL_EXPORT void* GetPluginFactory() { return nullptr; }
