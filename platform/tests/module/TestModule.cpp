// A module for the module tests: two plain entry points.
extern "C" int ZTestAdd(int a, int b) { return a + b; }
extern "C" const char* ZTestName() { return "ZTestMod"; }
