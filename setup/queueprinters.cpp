// CSetupApp::ConfigureQueuePrinters: old DevName/DevMode keys of queues become Device,
// ModeSize and ModeBytes, with the printer the user picks in the printer-setup dialog.
#include "common/inifile.h"
#include "common/msgstring.h"
#include "platform/devmode.h"
#include "platform/msgbox.h"
#include "platform/paths.h"
#include "platform/printers.h"
#include "platform/profile.h"
#include "setup/setupapp.h"
#include "setup/stringids.h"

#include <sys/stat.h>

using namespace platform;

namespace {

// Walks the numbered queues of the settings file and converts those whose queue.ini still has a
// DevMode value. The path of the settings file comes from volen.ini, and each queue name leads to
// a section with its directory. For one queue at a time the old keys go, a printer is found, the
// user is asked, and the setup dialog takes and returns names and mode as raw byte blocks. Those
// blocks are then written to queue.ini as plain text. Cancel at one queue ends the walk for the
// rest.
bool IsDirectory(const std::string& path) {
    struct stat st {};
    // stat follows symbolic links, so a link to a directory counts as one; a path that can't be
    // read gives false.
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The block bytes as two lower-case hexadecimal digits each, high digit first.
std::string HexBytes(const std::string& block) {
    static const std::string kDigits = "0123456789abcdef";
    std::string text;
    text.reserve(block.size() * 2);
    for (const char c : block) {
        // char may be signed: without the cast a byte of 128 or more could give a negative index.
        // Byte 167 gives digits 10 and 7, so "a7".
        const auto b = static_cast<unsigned char>(c);
        text += kDigits[b / 16];
        text += kDigits[b % 16];
    }
    return text;
}

// The dialog starts on the queue's own printer, named as a printer names block gives it.
std::string DevNamesOf(const std::string& printer) {
    // "Office,pscript.drv,LPT1:" has its commas at 6 and 18 and gives device "Office", driver
    // "pscript" (cut at the dot) and port "LPT1:". Without a comma the whole text is the device,
    // and driver and port stay empty.
    const auto c1 = printer.find(',');
    DevNames names;
    names.device = printer.substr(0, c1);
    if (c1 != std::string::npos) {
        const auto c2 = printer.find(',', c1 + 1);
        names.driver = printer.substr(c1 + 1, c2 == std::string::npos ? c2 : c2 - c1 - 1);
        names.driver = names.driver.substr(0, names.driver.find('.'));
        if (c2 != std::string::npos)
            names.port = printer.substr(c2 + 1, printer.find(',', c2 + 1) - c2 - 1);
    }
    return EncodeDevNames(names);
}

// Stop ends the loop over the queues and comes only from Cancel; the other outcomes, failures
// included, go on with Next.
enum class Answer { Next, Stop };

// One queue's conversion.
Answer ConfigureQueue(const std::string& queue, const std::string& queueIni) {
    CIniFile ini(queueIni);
    // A queue without a DevMode value has nothing to convert and is left untouched, with no
    // question asked.
    if (ini.GetString("Settings", "DevMode").empty())
        return Answer::Next;
    // The deletion comes before the questions, so it also holds after No, Cancel or a missing
    // printer.
    for (const char* key : {"DevName", "DevMode", "DevExtra", "DevBytes"})
        ini.DeleteKey("Settings", key);

    std::string printer = ini.GetString("Settings", "Device");
    // A queue that names no printer of its own falls back on the default printer of the windows
    // section.
    if (printer.empty()) {
        char device[512];
        GetProfileString("windows", "device", "", device, sizeof device);
        printer = device;
    }
    if (printer.empty()) {
        CMsgString text;
        text.AppendFormatId(IDS_NO_DEFAULT_PRINTER_FOR_QUEUE, queue.c_str());
        AfxMessageBox(text, MB_OK | MB_ICONSTOP);
        return Answer::Next;
    }
    CMsgString question;
    // The user sees only the device name, the part before the first comma.
    question.AppendFormatId(IDS_CONFIGURE_QUEUE_PRINTER,
                            printer.substr(0, printer.find(',')).c_str(), queue.c_str());
    const int answer = AfxMessageBox(question, MB_YESNOCANCEL | MB_ICONQUESTION);
    if (answer == IDCANCEL)
        return Answer::Stop;
    if (answer != IDYES)
        return Answer::Next;

    std::string devMode;
    std::string devNames = DevNamesOf(printer);
    if (PrinterSetupDialog(nullptr, devMode, devNames) != IDOK)
        return Answer::Next;
    if (!devMode.empty()) {
        // ModeSize counts bytes, not digits: a block of 220 bytes is written as "220" with 440
        // digits in ModeBytes.
        ini.WriteString("Settings", "ModeSize", std::to_string(devMode.size()));
        ini.WriteString("Settings", "ModeBytes", HexBytes(devMode));
    }
    DevNames names;
    // A names block that is empty or can't be decoded leaves the present Device value in place.
    if (!devNames.empty() && DecodeDevNames(devNames, names))
        ini.WriteString("Settings", "Device", names.device + "," + names.driver + "," + names.port);
    return Answer::Next;
}

} // namespace

void CSetupApp::ConfigureQueuePrinters() {
    const std::string settingsPath = CIniFile("volen.ini").GetString("Settings", "Ini");
    if (settingsPath.empty())
        return;
    // Only the conversion asks for printers; a run that ends earlier writes no win.ini.
    InstallPrinterSections();
    const CIniFile settings(settingsPath);
    // Numbering starts at 1 and the first gap ends it: with Queue1 and Queue3 alone, only Queue1
    // is visited.
    for (int n = 1;; ++n) {
        const std::string queue =
            settings.GetString("Queues", ("Queue" + std::to_string(n)).c_str());
        if (queue.empty())
            break;
        const std::string dir = settings.GetString(queue.c_str(), "queuedir");
        // A queue without a usable directory is passed over, and the later ones still get their
        // turn.
        if (dir.empty() || !IsDirectory(dir))
            continue;
        if (ConfigureQueue(queue, JoinPath(dir, "queue.ini")) == Answer::Stop)
            break;
    }
}
