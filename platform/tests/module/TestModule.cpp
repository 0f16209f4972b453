// A module for the module tests: two plain entry points, and an entry point
// that remembers what it was told.
extern "C" int ZTestAdd(int a, int b) { return a + b; }
extern "C" const char* ZTestName() { return "ZTestMod"; }

namespace {
void* g_instance = nullptr;
int g_attaches = 0;
}  // namespace

extern "C" int DllMain(void* instance, unsigned long reason, void*) {
    if (reason == 1) {
        g_instance = instance;
        ++g_attaches;
    }
    return 1;
}
extern "C" void* ZTestInstance() { return g_instance; }
extern "C" int ZTestAttaches() { return g_attaches; }
