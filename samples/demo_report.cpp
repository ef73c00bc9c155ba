// The demo programs' report: plain text lines, written to the file named by
// PACKBOOT_DEMO_REPORT or shown in one message box; see demo_report.h.
#include "samples/demo_report.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

static const char ReportVariable[] = "PACKBOOT_DEMO_REPORT";
static const char ExitVariable[] = "PACKBOOT_DEMO_EXIT";

void AddReportLine(struct DemoReport* report, const char* format, ...)
{
    int room = DemoReportSize - report->length;
    if (room <= 1)
        return;
    va_list arguments;
    va_start(arguments, format);
    int written = vsnprintf(report->text + report->length, room, format, arguments);
    va_end(arguments);
    if (written < 0)
        return;
    // A line that did not fit ends the report where it was cut.
    report->length += written < room - 1 ? written : room - 1;
    if (report->length < DemoReportSize - 1) {
        report->text[report->length++] = '\n';
        report->text[report->length] = '\0';
    }
}

int DeliverReport(const struct DemoReport* report, const char* title)
{
    char path[MAX_PATH + 1];
    DWORD length = GetEnvironmentVariableA(ReportVariable, path, sizeof path);
    if (length == 0 || length >= sizeof path) {
        MessageBoxA(NULL, report->text, title, MB_OK | MB_ICONINFORMATION);
        return 1;
    }
    HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    DWORD written = 0;
    BOOL ok = WriteFile(file, report->text, (DWORD)report->length, &written, NULL);
    CloseHandle(file);
    return ok && written == (DWORD)report->length;
}

int DemoExitCode(void)
{
    char text[32];
    DWORD length = GetEnvironmentVariableA(ExitVariable, text, sizeof text);
    if (length == 0 || length >= sizeof text)
        return 0;
    return (int)strtol(text, NULL, 10);
}
