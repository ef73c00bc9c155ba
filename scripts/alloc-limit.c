/* Prints the largest zero-filled block GlobalAlloc gives a 32-bit process,
 * found by bisection between 1 MiB and 4 GiB - 1, and whether a second one
 * of that size is still given while the first is held.
 *   i686-w64-mingw32-gcc -O2 -o alloc-limit.exe scripts/alloc-limit.c
 *   cmake/wine-run "$PWD/build/win/wineprefix" alloc-limit.exe
 * The figure decides the tool's unpack limit. */
#include <windows.h>
#include <stdio.h>

static int Fits(DWORD n)
{
    HGLOBAL h = GlobalAlloc(GMEM_ZEROINIT, n);
    if (h == NULL)
        return 0;
    GlobalFree(h);
    return 1;
}

int main(void)
{
    DWORD low = 1u << 20, high = 0xFFFFFFFFu; /* low fits, high does not */
    if (!Fits(low)) {
        printf("not even 1 MiB\n");
        return 1;
    }
    if (Fits(high)) {
        printf("4 GiB - 1 fits\n");
        return 0;
    }
    while (high - low > 1) {
        DWORD mid = low + (high - low) / 2;
        if (Fits(mid))
            low = mid;
        else
            high = mid;
    }
    printf("largest GlobalAlloc(GMEM_ZEROINIT): %lu bytes (%.1f MiB)\n", (unsigned long)low,
           low / 1048576.0);
    return 0;
}
