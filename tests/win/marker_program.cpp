// A stand-in program for the bootstrap tests: when started it writes the
// file "marker-ran.txt" into its current folder and ends with exit code 0.
// Placed where a faulty bootstrap might start or delete a program (for
// example as "install.exe" in the current folder), it shows that it ran.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    HANDLE file = CreateFileA("marker-ran.txt", GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(file, "ran", 3, &written, NULL);
        CloseHandle(file);
    }
    return 0;
}
