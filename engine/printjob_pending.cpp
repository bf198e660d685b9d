// Stand-ins for the print engine's entry points until the print engine is built.
//
// Until then nothing prints: a job the scheduler picks is held (and logged), so the
// scheduler does not pick it again and again. Delete this file with the engine's arrival.
#include "engine/printjob.h"

#include "common/inifile.h"
#include "server/mainframe.h"
#include "server/queuemgr.h"

BOOL PrintJob(CQueueMgr& /*queueMgr*/, const std::string& jobIniPath) {
    CIniFile job(jobIniPath);
    CQueueMgr::SetHeld(job, TRUE);
    if (CMainFrame* frame = GetMainFrame())
        frame->WriteLog("No print engine yet; job held: " + jobIniPath, LOG_WARNING);
    return FALSE;
}

BOOL IsPrintEngineBusy() {
    return FALSE;
}

void ResetPrintState() {}

BOOL IsFilterRunning() {
    return FALSE;
}
