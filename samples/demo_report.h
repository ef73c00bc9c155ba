// What the two demo programs share: the report they build as plain text
// lines, and the two environment variables that let tests and `make demo`
// drive them without a window.
//
//   PACKBOOT_DEMO_REPORT=<path>  write the report to that file, show nothing
//   PACKBOOT_DEMO_EXIT=<n>       end with exit status n (default 0)
//
// Without PACKBOOT_DEMO_REPORT the report is shown in one message box, which
// is what a user who double-clicks the program sees. Lines end in "\n".
#ifndef PACKBOOT_SAMPLES_DEMO_REPORT_H
#define PACKBOOT_SAMPLES_DEMO_REPORT_H

#include <windows.h>

// Capacity of the report text; lines that do not fit are cut off.
enum { DemoReportSize = 64 * 1024 };

struct DemoReport {
    char text[DemoReportSize];  // the lines so far, NUL-terminated
    int length;                 // characters in text, without the NUL
};

// Appends one line (printf format, "\n" added).
void AddReportLine(struct DemoReport* report, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Writes the report to PACKBOOT_DEMO_REPORT, or shows it in a message box
// titled title when the variable is not set. Returns 1 when it was written
// or shown, 0 when the report file could not be written.
int DeliverReport(const struct DemoReport* report, const char* title);

// The exit status asked for by PACKBOOT_DEMO_EXIT, or 0.
int DemoExitCode(void);

#endif
