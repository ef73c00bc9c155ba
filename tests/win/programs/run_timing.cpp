// Prints how long the bootstrap takes around its installer (a figure, not a
// test): run_timing <timed-bootstrap.exe> [runs]
//
// Each run starts the bootstrap with a fresh temporary folder. The test
// installer inside it records the system time at its entry and just before
// it ends (PBTEST_REPORT); the bootstrap's own creation and exit times come
// from GetProcessTimes. Both are the same clock (100 ns units since 1601).
//   to installer  = installer entry - bootstrap creation
//                   (start-up, workspace, staging, the shell's launch)
//   after installer = bootstrap exit - installer end - the 1000 ms pause
//                   (the status poll, the removal, the second probe, exit)
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

static unsigned long long Ticks(const FILETIME& time)
{
    return ((unsigned long long)time.dwHighDateTime << 32) | time.dwLowDateTime;
}

static std::string ReadFileText(const std::string& path)
{
    std::string text;
    FILE* in = fopen(path.c_str(), "rb");
    if (in == NULL)
        return text;
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, in)) > 0)
        text.append(buffer, got);
    fclose(in);
    return text;
}

static unsigned long long ReportTicks(const std::string& report, const char* label)
{
    std::string key = std::string("\n") + label + ": ";
    size_t at = ("\n" + report).find(key);
    if (at == std::string::npos)
        return 0;
    return strtoull(report.c_str() + at + key.size() - 1, NULL, 10);
}

static void PrintSummary(const char* what, std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    printf("%-44s min %7.1f  median %7.1f  max %7.1f ms\n", what, values.front(),
           values[values.size() / 2], values.back());
}

int main(int argc, char** argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: run_timing <timed-bootstrap.exe> [runs]\n");
        return 2;
    }
    std::string program = argv[1];
    int runs = argc > 2 ? atoi(argv[2]) : 10;
    char tempBuffer[MAX_PATH + 1] = "";
    GetTempPathA(MAX_PATH, tempBuffer);
    std::vector<double> toInstaller, afterInstaller, total;
    for (int i = 0; i < runs; i++) {
        char name[64];
        snprintf(name, sizeof name, "pbtiming-%lu-%d", GetCurrentProcessId(), i);
        std::string temp = std::string(tempBuffer) + name + "\\";
        CreateDirectoryA(temp.c_str(), NULL);
        std::string report = std::string(tempBuffer) + name + ".txt";
        SetEnvironmentVariableA("TMP", temp.c_str());
        SetEnvironmentVariableA("TEMP", temp.c_str());
        SetEnvironmentVariableA("PBTEST_REPORT", report.c_str());

        std::string line = "\"" + program + "\"";
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process = {};
        if (!CreateProcessA(program.c_str(), &line[0], NULL, NULL, FALSE, 0, NULL, NULL, &startup,
                            &process)) {
            fprintf(stderr, "run_timing: cannot start %s: error %lu\n", program.c_str(),
                    GetLastError());
            return 1;
        }
        WaitForSingleObject(process.hProcess, INFINITE);
        FILETIME created, exited, kernel, user;
        GetProcessTimes(process.hProcess, &created, &exited, &kernel, &user);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);

        std::string text = ReadFileText(report);
        unsigned long long start = ReportTicks(text, "start"), end = ReportTicks(text, "end");
        DeleteFileA(report.c_str());
        RemoveDirectoryA(temp.c_str());
        if (start == 0 || end == 0) {
            fprintf(stderr, "run_timing: run %d: the installer wrote no report\n", i);
            return 1;
        }
        double a = (double)(long long)(start - Ticks(created)) / 10000.0;
        double b = (double)(long long)(Ticks(exited) - end) / 10000.0 - 1000.0;
        double c = (double)(long long)(Ticks(exited) - Ticks(created)) / 10000.0;
        printf("run %2d: to installer %7.1f ms, after installer beyond the pause %7.1f ms, "
               "whole run %7.1f ms\n", i + 1, a, b, c);
        toInstaller.push_back(a);
        afterInstaller.push_back(b);
        total.push_back(c);
    }
    printf("%d runs of %s\n", runs, program.c_str());
    PrintSummary("bootstrap start -> installer start:", toInstaller);
    PrintSummary("installer end -> bootstrap exit, less 1000:", afterInstaller);
    PrintSummary("bootstrap start -> bootstrap exit:", total);
    return 0;
}
