// CQueueMgr's printer binding: Device, the stored DEVMODE, DEVNAMES and the queue font.
#include "server/queuemgr.h"

#include "common/inibytes.h"
#include "common/inifile.h"
#include "platform/profile.h"
#include "server/mainframe.h"
#include "server/queuehelpers.h"
#include "server/stringids.h"

#include <algorithm>
#include <cstring>

using namespace queuehelpers;

namespace {

// Keeps a queue's printer choice and font in INI files and turns the stored strings back into the
// blocks Win32 printing expects. The printer is one "device,driver,port" value under Settings.
// GetQueuePrinter splits it, and BuildDevNames packs the result into a DEVNAMES block. The DEVMODE
// is stored beside it as a size and hex text. The two font functions stand apart from the class
// and take the INI path directly, with Height 0 meaning that no font is set.
constexpr const char* kSettings = "Settings";
constexpr std::size_t kDevNamesSize = 72;
// Four 16-bit words: the driver, device and port offsets, then a flags word that BuildDevNames
// leaves zero.
constexpr std::size_t kDevNamesHeader = 8;
constexpr std::size_t kMaxDeviceName = 31;
constexpr std::size_t kFaceSize = sizeof(platform::LOGFONT::lfFaceName);

// The comma-separated field idx of value, "" when missing.
std::string Field(const std::string& value, int idx) {
    std::size_t start = 0;
    for (int i = 0; i < idx; ++i) {
        const auto comma = value.find(',', start);
        if (comma == std::string::npos)
            return {};
        start = comma + 1;
    }
    // With no further comma, find gives npos and the huge count makes substr run to the end. A
    // trailing comma yields "".
    return value.substr(start, value.find(',', start) - start);
}

// Stores value low byte first, as a Windows WORD; at + 1 must lie inside block.
void PutWord(std::string& block, std::size_t at, std::size_t value) {
    block[at] = static_cast<char>(value & 0xFF);
    block[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}

} // namespace

// The queue's own Device entry wins; without one the Windows default printer is used. FALSE means
// neither exists. A value with too few commas still returns TRUE, with driver or port empty.
BOOL CQueueMgr::GetQueuePrinter(const std::string& queue, std::string& device, std::string& driver,
                                std::string& port) const {
    const std::string iniPath = GetQueueIniPath(queue);
    std::string value = iniPath.empty() ? "" : CIniFile(iniPath).GetString(kSettings, "Device");
    if (value.empty()) {
        char buf[256];
        const DWORD n = platform::GetProfileString("windows", "device", "", buf, sizeof buf);
        value.assign(buf, n);
    }
    if (value.empty())
        return FALSE;
    if (LogPrintHiOn())
        LogId(LOG_INFO, IDS_QUEUE_USING_PRINTER, queue.c_str(), value.c_str());
    device = Field(value, 0);
    driver = Field(value, 1);
    port = Field(value, 2);
    // With detailed logging on, the full value was logged above, so the short form is skipped to
    // avoid a second entry.
    if (LogPrintOn() && !LogPrintHiOn())
        LogId(LOG_INFO, IDS_QUEUE_USING_PRINTER, queue.c_str(), device.c_str());
    return TRUE;
}

BOOL CQueueMgr::SetQueuePrinter(const std::string& queue, const std::string& device,
                                const std::string& driver, const std::string& port) {
    const std::string dir = GetUsableQueueDir(queue);
    if (dir.empty())
        return FALSE;
    const std::string value = device + "," + driver + "," + port;
    if (!CIniFile(JoinDir(dir, "queue.ini")).WriteString(kSettings, "Device", value))
        return FALSE;
    if (LogPrintHiOn())
        LogId(LOG_INFO, IDS_QUEUE_SET_PRINTER, queue.c_str(), value.c_str());
    return TRUE;
}

BOOL CQueueMgr::SaveDevMode(const std::string& queue, const std::string& devMode) {
    const std::string dir = GetUsableQueueDir(queue);
    // ModeSize is stored as a 16-bit number, so a larger block would not survive the cast below.
    if (dir.empty() || devMode.size() > INT16_MAX)
        return FALSE;
    CIniFile ini(JoinDir(dir, "queue.ini"));
    return ini.WriteInt(kSettings, "ModeSize", static_cast<std::int16_t>(devMode.size())) &&
           ini.WriteString(kSettings, "ModeBytes", BytesToHex(devMode));
}

std::string CQueueMgr::LoadDevMode(const std::string& queue) const {
    const std::string iniPath = GetQueueIniPath(queue);
    if (iniPath.empty())
        return {};
    const CIniFile ini(iniPath);
    const int size = ini.GetInt(kSettings, "ModeSize", 0);
    if (size <= 0)
        return {};
    const std::string text = ini.GetString(kSettings, "ModeBytes");
    if (text.empty())
        return {};
    const std::size_t pairs = text.size() / 2;
    // The larger of the two sizes wins, so the copy fits and missing bytes stay zero: ModeSize 4
    // with two hex pairs gives 4 bytes, the last two zero.
    std::string block(std::max<std::size_t>(static_cast<std::size_t>(size), pairs), '\0');
    // Whole pairs only; the program writes nothing else.
    const std::string bytes = HexToBytes(text.substr(0, 2 * pairs));
    std::copy(bytes.begin(), bytes.end(), block.begin());
    return block;
}

// Returns a fixed 72-byte block, or "" when no printer is found. Offsets count from the block's
// start: driver "winspool" sits at 8, device "Laser" at 17 and the port at 23.
std::string CQueueMgr::BuildDevNames(const std::string& queue) const {
    std::string device;
    std::string driver;
    std::string port;
    if (!GetQueuePrinter(queue, device, driver, port))
        return {};
    // Drops an extension, so "winspool.drv" becomes "winspool"; without a dot, npos keeps the
    // whole name.
    driver = driver.substr(0, driver.find('.'));
    if (device.size() > kMaxDeviceName)
        device.resize(kMaxDeviceName);
    // 64 bytes hold the three names and their NULs; when they do not fit, the driver
    // keeps up to 16 characters and the port what is left.
    const std::size_t room = kDevNamesSize - kDevNamesHeader;
    if (driver.size() + device.size() + port.size() + 3 > room) {
        driver.resize(std::min<std::size_t>(driver.size(), 16));
        // Cannot wrap below zero, because both names are already capped: at worst 64 - 17 - 32 - 1
        // leaves 14 characters for the port.
        const std::size_t left = room - (driver.size() + 1) - (device.size() + 1) - 1;
        if (port.size() > left)
            port.resize(left);
    }
    std::string block(kDevNamesSize, '\0');
    const std::size_t driverAt = kDevNamesHeader;
    const std::size_t deviceAt = driverAt + driver.size() + 1;
    const std::size_t portAt = deviceAt + device.size() + 1;
    PutWord(block, 0, driverAt);
    PutWord(block, 2, deviceAt);
    PutWord(block, 4, portAt);
    // Equal lengths keep the block at 72 bytes, and the zero fill supplies each NUL.
    block.replace(driverAt, driver.size(), driver);
    block.replace(deviceAt, device.size(), device);
    block.replace(portAt, port.size(), port);
    return block;
}

BOOL CQueueMgr::IsPrinterDefined(const std::string& device) {
    if (device.empty())
        return FALSE;
    char buf[256];
    return platform::GetProfileString("devices", device.c_str(), "", buf, sizeof buf) > 0 ? TRUE
                                                                                          : FALSE;
}

BOOL CQueueMgr::ClearQueuePrinter(const std::string& queue) {
    const std::string dir = GetUsableQueueDir(queue);
    if (dir.empty())
        return FALSE;
    CIniFile ini(JoinDir(dir, "queue.ini"));
    // Each delete runs before the results are combined; chaining the calls with && would leave
    // later keys behind after a failure.
    const BOOL a = ini.DeleteKey(kSettings, "Device");
    const BOOL b = ini.DeleteKey(kSettings, "ModeSize");
    const BOOL c = ini.DeleteKey(kSettings, "ModeBytes");
    return a && b && c;
}

BOOL ReadQueueFont(const std::string& queueIniPath, platform::LOGFONT& lf) {
    // Cleared first, so a caller that gets FALSE holds a zeroed font, not old values.
    lf = platform::LOGFONT{};
    if (queueIniPath.empty())
        return FALSE;
    const CIniFile ini(queueIniPath);
    lf.lfHeight = ini.GetInt("Font", "Height", 0);
    if (lf.lfHeight == 0)
        return FALSE;
    lf.lfWeight = ini.GetInt("Font", "Weight", 400);
    const auto byte = [&](const char* key) {
        return static_cast<BYTE>(ini.GetInt("Font", key, 0) & 0xFF);
    };
    lf.lfItalic = byte("Italic");
    lf.lfUnderline = byte("Underline");
    lf.lfOutPrecision = byte("OutPrecision");
    lf.lfClipPrecision = byte("ClipPrecision");
    lf.lfQuality = byte("Quality");
    lf.lfPitchAndFamily = byte("PitchAndFamily");
    const std::string face = ini.GetString("Font", "FaceName", "System");
    const std::size_t n = std::min<std::size_t>(face.size(), kFaceSize - 1);
    std::memcpy(lf.lfFaceName, face.data(), n);
    lf.lfFaceName[n] = '\0';
    return TRUE;
}

BOOL WriteQueueFont(const std::string& queueIniPath, const platform::LOGFONT& lf) {
    if (queueIniPath.empty())
        return FALSE;
    CIniFile ini(queueIniPath);
    if (!ini.WriteInt("Font", "Height", lf.lfHeight))
        return FALSE;
    // ReadQueueFont stops at a zero Height, so the other keys need no update.
    if (lf.lfHeight == 0)
        return TRUE;
    const auto put = [&](const char* key, int value) {
        return ini.WriteInt("Font", key, static_cast<std::int16_t>(value));
    };
    // strnlen bounds the read when lfFaceName fills its array without a NUL.
    const std::string face(lf.lfFaceName, strnlen(lf.lfFaceName, kFaceSize));
    return put("Weight", lf.lfWeight) && put("Italic", lf.lfItalic) &&
           put("Underline", lf.lfUnderline) && put("OutPrecision", lf.lfOutPrecision) &&
           put("ClipPrecision", lf.lfClipPrecision) && put("Quality", lf.lfQuality) &&
           put("PitchAndFamily", lf.lfPitchAndFamily) && ini.WriteString("Font", "FaceName", face);
}
