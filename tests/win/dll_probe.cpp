// A library that does nothing but exist: the DLL-search test plants it
// beside its own executable under two names (dll_search_test.cpp).
#include <windows.h>

extern "C" __declspec(dllexport) int ProbeAnswer(void)
{
    return 42;
}
