// RunFilter and IsFilterRunning: filter queues hand each data file to an external program.
//
// Design notes:
// - Per data file: the print data is copied to the input file (CopyFilterInput), then the
//   queue's program is started on it (WinExec) and RunFilter returns; the program runs on
//   its own. Without a program the copy is left for some other program to collect.
// - The input file is always a copy outside the job's own files: the job driver removes a
//   job after its last data file, possibly while its program still reads, and that
//   removal must not take the input file with it.
// - Every started program is watched (FilterRuns) until IsFilterRunning sees it end. Then
//   its input file goes when the queue asks for it (DeleteTemp), its job's Print flag is
//   cleared (so the scheduler hands over the next data file), and the scheduler is asked
//   to look for work. A job's last data file leaves the flag alone: the job is gone then,
//   and its number may already belong to a new job.
// - A data file that gets no program (copy failed, start failed) must not leave its job
//   marked as printing: a job with data files still to come is held, one without any is
//   removed by the job driver.
#include "engine/filter.h"

#include "common/inifile.h"
#include "common/stringtable.h"
#include "engine/outputpaths.h"
#include "engine/passthrough.h"
#include "engine/printdata.h"
#include "engine/printjobstate.h"
#include "platform/crt.h"
#include "platform/messages.h"
#include "platform/process.h"
#include "server/mainframe.h"
#include "server/printengine.h"
#include "server/queuehelpers.h"
#include "server/queuemgr.h"
#include "server/stringids.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

using namespace queuehelpers;

namespace {

constexpr WORD kCopyBlockSize = 512;
constexpr std::size_t kMaxInputName = 8; // the name part before the extension
constexpr int kMaxNumberedNames = 1000;  // "name-2" ... before giving up on a directory

// A started program and what to do when it ends.
struct CFilterRun {
    UINT instance = 0;
    std::string inputPath;
    std::string jobIniPath;
    std::string queueIniPath;
    bool clearsPrintFlag = false; // the job has data files left for later programs
};

std::vector<CFilterRun>& FilterRuns() {
    static std::vector<CFilterRun> runs;
    return runs;
}

bool IsLastDataFile(const CPrintJobState& s) {
    const CIniFile job(s.m_jobIniPath);
    return s.m_fileNo >= s.m_fileCount && job.GetInt("Current", "CopyNo", 1) >= s.m_copies;
}

// A data file that got no program: the job must not stay marked as printing. With data
// files to come it is held, so the operator sees it and can release it once the cause is
// mended; after its last data file the job driver removes it.
void HoldUnlessLastFile(const CPrintJobState& s) {
    if (IsLastDataFile(s))
        return;
    CIniFile job(s.m_jobIniPath);
    CQueueMgr::SetHeld(job, TRUE);
    CQueueMgr::SetPrinting(job, FALSE);
    if (LogPrintOn())
        LogId(LOG_INFO, IDS_HOLDING_JOB, s.m_queueName.c_str(),
              job.GetString("Settings", "Seqno").c_str());
}

// The cleaning up after a program that has ended.
void EndFilterRun(const CFilterRun& run) {
    CPrintJobState& s = GetPrintJobState();
    if (s.m_filterInstance == run.instance) {
        s.m_filterInstance = 0;
        s.m_filterInputPath.clear();
    }
    if (CIniFile(run.queueIniPath).GetBool("Settings", "DeleteTemp", FALSE))
        ::unlink(run.inputPath.c_str());
    if (run.clearsPrintFlag && platform::Access(run.jobIniPath, 0) == 0) {
        CIniFile job(run.jobIniPath);
        CQueueMgr::SetPrinting(job, FALSE);
    }
    if (CMainFrame* frame = GetMainFrame())
        platform::PostMessage(frame->GetSafeHwnd(), WM_CHECK_PRINT_JOBS, 0, 0);
}

// The path with "-k" before its extension: the k-th name tried for a new file.
std::string NumberedPath(const std::string& path, int k) {
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    const std::size_t at =
        dot != std::string::npos && (slash == std::string::npos || dot > slash + 1) ? dot
                                                                                    : path.size();
    return path.substr(0, at) + "-" + std::to_string(k) + path.substr(at);
}

// A word as the command line splitter reads it back: quoted when it holds a blank.
std::string QuoteWord(const std::string& word) {
    if (!word.empty() && word.find_first_of(" \t") == std::string::npos)
        return word;
    return "\"" + word + "\"";
}

} // namespace

std::string MakeFilterInputName(const std::string& dataFilePath, const std::string& filterFilename,
                                const std::string& extension) {
    const std::string dataName = NameOf(dataFilePath);
    const std::size_t firstDigit = dataName.find_first_of("0123456789");
    const std::string digits =
        firstDigit == std::string::npos ? std::string() : dataName.substr(firstDigit);
    std::string name = filterFilename;
    if (name.size() + digits.size() > kMaxInputName)
        name.resize(kMaxInputName - std::min(kMaxInputName, digits.size()));
    name += digits;
    if (!extension.empty())
        name += "." + extension;
    return name;
}

std::string MakeFilterCommand(const std::string& filter, const std::string& inputPath) {
    std::vector<std::string> words = platform::SplitCommandLine(filter);
    bool substituted = false;
    for (std::string& word : words) {
        for (std::size_t at = word.find("%s"); at != std::string::npos;
             at = word.find("%s", at + inputPath.size())) {
            word.replace(at, 2, inputPath);
            substituted = true;
        }
    }
    if (!substituted)
        words.push_back(inputPath);
    std::string command;
    for (const std::string& word : words) {
        if (!command.empty())
            command += ' ';
        command += QuoteWord(word);
    }
    return command;
}

std::string CopyFilterInput(CQueueMgr& queueMgr, std::string& errorText, bool unix2Dos,
                            const std::string& name, const std::string& directory,
                            const std::string& dataFilePath) {
    // 1. Beside the queue directory when no directory is given, so never the data file.
    std::string target;
    if (directory.empty()) {
        const std::size_t slash = dataFilePath.rfind('/');
        target =
            (slash == std::string::npos ? std::string() : dataFilePath.substr(0, slash)) + name;
    } else {
        target = directory + (directory.back() == '/' ? "" : "/") + name;
    }

    // 2-3. The data and the target. The target is a new file: an input nobody collected
    // yet, another queue's, a link or the data file itself may have the name, and none of
    // them is overwritten; the name then gets a number.
    errno = 0;
    if (!OpenDataFile(FALSE, queueMgr)) {
        errorText = FormatId(IDS_CANT_OPEN_FOR_COPY, dataFilePath.c_str(),
                             ErrorText(errno ? errno : EIO).c_str());
        return {};
    }
    platform::CrtFile out;
    const std::string wanted = target;
    for (int k = 2; !out.Open(target, "wbx"); ++k) {
        const int err = errno;
        if (err != EEXIST || k > kMaxNumberedNames) {
            CloseDataFiles(queueMgr);
            errorText = FormatId(IDS_CANT_OPEN_FOR_COPY, target.c_str(), ErrorText(err).c_str());
            return {};
        }
        target = NumberedPath(wanted, k);
    }

    // 4. The copy runs to the end of the data; socket and timer work goes on meanwhile.
    // A file that could not be written completely is not handed on.
    char block[kCopyBlockSize];
    bool written = true;
    for (WORD n; written && (n = ReadPrintData(queueMgr, block, kCopyBlockSize)) > 0;) {
        const std::string bytes = unix2Dos ? ConvertUnix2Dos(block, n) : std::string(block, n);
        written = out.Write(bytes);
        PrintAbortProc(nullptr, 0);
    }
    const int writeErr = errno;
    written = written && out.Close();
    CloseDataFiles(queueMgr);
    if (!written) {
        errorText = FormatId(IDS_CANT_OPEN_FOR_COPY, target.c_str(),
                             ErrorText(writeErr ? writeErr : EIO).c_str());
        ::unlink(target.c_str());
        return {};
    }
    return target;
}

void RunFilter(CQueueMgr& queueMgr, CPrintJobState& s) {
    // 1-2. The input file. Queues may share a work directory, and their data files the
    // numbers: the queue's name in front keeps their inputs apart. Beside the queue
    // directory the name already begins with the directory's.
    std::string name = MakeFilterInputName(s.m_dataFilePath, s.m_filterFilename, s.m_extension);
    if (!s.m_workDir.empty())
        name = CQueueMgr::MakeSafeName(s.m_queueName) + "-" + name;
    std::string error;
    const std::string input = CopyFilterInput(queueMgr, error, s.m_filterUnix2DOS != FALSE, name,
                                              s.m_workDir, s.m_dataFilePath);
    if (input.empty()) {
        Log(error, LOG_ERROR);
        HoldUnlessLastFile(s);
        return;
    }

    // 3. Transfer only: the copy waits for whoever collects it, and the next data file
    // needs no program to end first.
    if (s.m_filter.empty()) {
        if (LogPrintOn())
            LogId(LOG_INFO, IDS_NO_FILTER_COPYING);
        if (!IsLastDataFile(s)) {
            CIniFile job(s.m_jobIniPath);
            CQueueMgr::SetPrinting(job, FALSE);
        }
        return;
    }

    // 4-6. The program.
    const std::string command = MakeFilterCommand(s.m_filter, input);
    if (LogPrintOn())
        LogId(LOG_INFO, IDS_RUNNING_FILTER, command.c_str());
    s.m_filterInstance = 0;
    const UINT result = platform::WinExec(command, static_cast<UINT>(s.m_showFilter));
    if (result < 32) {
        const UINT id = FindErrorTextId(kProgramErrorTable, result);
        const std::string text =
            id ? LoadString(id) : FormatId(IDS_UNKNOWN_ERROR, static_cast<int>(result));
        LogId(LOG_ERROR, IDS_CANT_RUN_PROGRAM, command.c_str(), text.c_str());
        ::unlink(input.c_str());
        HoldUnlessLastFile(s);
        return;
    }

    // 7. Watched until it ends. An entry with the same handle belongs to a program that
    // has ended unseen: the platform gives no running program's handle twice.
    std::vector<CFilterRun>& runs = FilterRuns();
    for (auto it = runs.begin(); it != runs.end();) {
        if (it->instance != result) {
            ++it;
            continue;
        }
        const CFilterRun ended = *it;
        it = runs.erase(it);
        EndFilterRun(ended);
    }
    s.m_filterInstance = result;
    s.m_filterInputPath = input;
    runs.push_back({result, input, s.m_jobIniPath, s.m_queueIniPath, !IsLastDataFile(s)});
}

BOOL IsFilterRunning() {
    std::vector<CFilterRun>& runs = FilterRuns();
    BOOL running = FALSE;
    for (auto it = runs.begin(); it != runs.end();) {
        if (platform::GetModuleUsage(it->instance) > 0 ||
            !platform::GetModuleFileName(it->instance).empty()) {
            running = TRUE;
            ++it;
            continue;
        }
        const CFilterRun ended = *it;
        it = runs.erase(it);
        EndFilterRun(ended);
    }
    return running;
}
