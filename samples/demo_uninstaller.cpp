// The demo uninstaller: the demo installer installs nothing, so there is
// nothing to remove. It says so (demo_report.h: PACKBOOT_DEMO_REPORT or a
// message box) and ends with PACKBOOT_DEMO_EXIT or 0. It deletes nothing.
//
//   uninstaller: <own full path>
//   result: nothing to remove
#include <windows.h>

#include "samples/demo_report.h"

static struct DemoReport Report;

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    char ownPath[MAX_PATH + 1] = "";
    GetModuleFileNameA(NULL, ownPath, MAX_PATH);
    AddReportLine(&Report, "uninstaller: %s", ownPath);
    AddReportLine(&Report, "result: nothing to remove");
    DeliverReport(&Report, "Packboot demo uninstaller");
    return DemoExitCode();
}
