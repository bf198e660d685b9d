// The printers the programs know: CUPS destinations and file printers as win.ini shows them.
#include "platform/printers.h"

#include "platform/outputjournal.h"
#include "platform/printsupport.h"
#include "platform/profile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace printsupport {

// The one-second limit covers connecting only; a request sent later over the connection is not
// bounded by it. Host, port and encryption come from the CUPS client settings, and a failed
// connection gives an empty pointer, which callers test or pass on.
HttpPtr Connect() {
    return HttpPtr(httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                                1000, nullptr));
}

DestsPtr GetDests(http_t* http) {
    // A null connection is caught here because libcups takes null to mean its own default
    // connection, which would bypass the one-second limit of Connect.
    cups_dest_t* dests = nullptr;
    const int count = http ? cupsGetDests2(http, &dests) : 0;
    // The count travels inside the deleter: cupsFreeDests needs it, and callers read it back
    // through get_deleter() as the length of the array.
    return DestsPtr(dests, DestsDeleter{count});
}

namespace {

// The number after the highest job<n>.<ext> in dir, read once per directory and
// extension; later commits go on from the last number given.
int NextOutputNumber(const std::string& dir, const std::string& ext,
                     std::map<std::string, int>& next) {
    // Commit builds the same key to store the next number, so the two must stay alike.
    const std::string key = dir + '\n' + ext;
    if (const auto it = next.find(key); it != next.end())
        return it->second;
    int highest = 0;
    const std::string suffix = "." + ext;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            // The length test demands at least one character between "job" and the suffix, so
            // digits[0] exists below: for "pdf", "job.pdf" has 7 characters and is skipped,
            // "job1.pdf" has 8 and passes.
            if (name.size() <= 3 + suffix.size() || name.compare(0, 3, "job") != 0 ||
                name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
                continue;
            const std::string digits = name.substr(3, name.size() - 3 - suffix.size());
            // Six digits at most keep std::stoi in range and the highest number at 999999. Names
            // such as "job007.pdf" are passed over, since Commit never writes leading zeros.
            if (digits.size() > 6 || digits[0] == '0' ||
                !std::all_of(digits.begin(), digits.end(),
                             [](unsigned char c) { return std::isdigit(c) != 0; }))
                continue;
            highest = std::max(highest, std::stoi(digits));
        }
        ::closedir(d);
    }
    // An empty or unreadable directory starts at 1; a directory holding job999999 gives 1000000,
    // which Commit wraps round.
    return next[key] = highest + 1;
}

} // namespace

OutputFile::~OutputFile() {
    Discard();
}

bool OutputFile::Reserve(const std::string& dir, const std::string& ext) {
    Discard();
    // The part file lies in the target directory itself, so that Commit can rename it without
    // crossing file systems. mkostemps fills in the X's in place, and its 5 is the length of
    // ".part".
    std::string templ = dir + "/.job-XXXXXX.part";
    const int fd = ::mkostemps(templ.data(), 5, O_CLOEXEC);
    if (fd < 0)
        return false;
    ::fchmod(fd, 0644); // readable like any other output, never writable by others
    ::flock(fd, LOCK_EX);
    // The descriptor is kept only to hold the lock; closing it lets the lock go.
    lockFd_ = fd;
    part_ = templ;
    dir_ = dir;
    ext_ = ext;
    return true;
}

// On failure the part file and its lock are kept, so the caller may commit again; Discard or the
// destructor removes them otherwise.
bool OutputFile::Commit() {
    if (part_.empty())
        return false;
    // Recorded first: after a crash, a part file that is gone was committed.
    if (!NoteOutputCommit("file:" + part_)) {
        errno = EIO;
        return false;
    }
    // The numbers are shared by all output files of the process, and the lock is held until a name
    // is taken. Other processes are kept apart by the rename, which refuses an existing name.
    static std::mutex mutex;
    static std::map<std::string, int> next;
    std::lock_guard lock(mutex);
    // From the number after the last one given; past the highest, the gaps from 1.
    constexpr int kLimit = 1000000;
    const int first = std::min(NextOutputNumber(dir_, ext_, next), kLimit);
    for (int i = 0; i + 1 < kLimit; ++i) {
        // Visits each number from 1 to 999999 once, beginning at first. With first 999999 the
        // tries run 999999, 1, 2 and so on; with first 1000000 the sum is 999999, the remainder 0,
        // and the first try is 1.
        const int n = (first - 1 + i) % (kLimit - 1) + 1;
        // A file system that rejects RENAME_NOREPLACE reports EINVAL; link then does the same job,
        // as it also fails with EEXIST when the name is taken.
        const std::string path = dir_ + "/job" + std::to_string(n) + "." + ext_;
        // Never replaces a file that is already there.
        if (::renameat2(AT_FDCWD, part_.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0 ||
            (errno == EINVAL && ::link(part_.c_str(), path.c_str()) == 0 &&
             ::unlink(part_.c_str()) == 0)) {
            final_ = path;
            next[dir_ + '\n' + ext_] = n + 1;
            part_.clear();
            ::close(lockFd_);
            lockFd_ = -1;
            return true;
        }
        // Only a taken name is worth another number; any other error would meet the next name as
        // well.
        if (errno != EEXIST)
            break;
    }
    // Saved across the journal call, so that the caller sees why the rename failed.
    const int err = errno;
    NoteOutputCommit("");
    errno = err;
    return false;
}

// Harmless to repeat, and after a successful Commit there is nothing left for it to do. The name
// is removed before the lock is released, so the part file is never found unlocked in between.
void OutputFile::Discard() {
    if (!part_.empty())
        ::unlink(part_.c_str());
    part_.clear();
    if (lockFd_ >= 0)
        ::close(lockFd_);
    lockFd_ = -1;
}

int QueryJobState(http_t* http, int jobId) {
    if (!http || jobId <= 0)
        return 0;
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    const std::string uri = "ipp://localhost/jobs/" + std::to_string(jobId);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 cupsUser());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
                 "job-state");
    // cupsDoRequest frees the request, so only the response is deleted here. No response and a
    // missing attribute both end as state 0.
    ipp_t* response = cupsDoRequest(http, request, "/jobs/");
    ipp_attribute_t* attr =
        response ? ippFindAttribute(response, "job-state", IPP_TAG_ENUM) : nullptr;
    const int state = attr ? ippGetInteger(attr, 0) : 0;
    ippDelete(response);
    return state;
}

} // namespace printsupport

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

bool IsUsableName(const std::string& name);
std::string BaseName(const std::string& path);
bool HasKey(const Pairs& pairs, const std::string& key);
std::optional<Pairs> ProvidePrinterSection(const std::string& section, const Pairs& real);

// Handles of the two driver "libraries".
constexpr UINT kCupsLibrary = 0x4301;
// Both handles lie above 32, so callers can tell them from the error codes.
constexpr UINT kPdfLibrary = 0x4302;

// A comma, for example, would break the Device value: "Lab,2" would become "Lab,2,CUPS,CUPS:",
// four fields instead of three.
bool IsUsableName(const std::string& name) {
    return !name.empty() && name.find_first_of("=,;[]") == std::string::npos;
}

// Accepts both separators, so "C:\WINDOWS\CUPS.DRV" gives "CUPS.DRV".
std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool HasKey(const Pairs& pairs, const std::string& key) {
    return std::any_of(pairs.begin(), pairs.end(),
                       [&](const auto& p) { return SamePrinterName(p.first, key); });
}

// The win.ini provider: the printer sections as the module's top comment describes them.
std::optional<Pairs> ProvidePrinterSection(const std::string& section, const Pairs& real) {
    if (SamePrinterName(section, "devices")) {
        Pairs pairs;
        // The scheduler is asked each time the section is provided; when it is down, only the real
        // entries remain.
        for (const std::string& name : GetCupsDestinations())
            if (!HasKey(real, name))
                pairs.emplace_back(name, std::string(kCupsDriver) + "," + kCupsPort);
        pairs.insert(pairs.end(), real.begin(), real.end());
        return pairs;
    }
    if (SamePrinterName(section, "Ports")) {
        Pairs pairs = real;
        if (!HasKey(pairs, kCupsPort))
            pairs.emplace_back(kCupsPort, "");
        return pairs;
    }
    if (SamePrinterName(section, "windows")) {
        for (const auto& [key, value] : real)
            if (SamePrinterName(key, "device") && !value.empty())
                return std::nullopt;
        const std::string dest = GetCupsDefaultDestination();
        if (dest.empty())
            return std::nullopt;
        // An empty real device key is dropped, so that the section does not hold the key twice.
        Pairs pairs;
        for (const auto& pair : real)
            if (!SamePrinterName(pair.first, "device"))
                pairs.push_back(pair);
        pairs.emplace_back("device", dest + "," + kCupsDriver + "," + kCupsPort);
        return pairs;
    }
    return std::nullopt;
}

} // namespace

void InstallPrinterSections() {
    SetWinIniProvider(ProvidePrinterSection);
    // CUPS always spools; a new win.ini starts with the key that says so.
    char buf[16];
    // A length of 0 means the key is missing or empty; a value already set, even "no", is left
    // alone.
    if (GetProfileString("windows", "spooler", "", buf, sizeof buf) == 0)
        WriteProfileString("windows", "spooler", "yes");
}

std::vector<std::string> GetCupsDestinations() {
    std::vector<std::string> names;
    const auto http = printsupport::Connect();
    const auto dests = printsupport::GetDests(http.get());
    for (int i = 0; i < dests.get_deleter().count; ++i) {
        const cups_dest_t& d = dests.get()[i];
        if (!d.instance && IsUsableName(d.name))
            names.emplace_back(d.name);
    }
    return names;
}

std::string GetCupsDefaultDestination() {
    const auto http = printsupport::Connect();
    const auto dests = printsupport::GetDests(http.get());
    // A null name asks libcups for the default destination. If that is an lpoptions instance or
    // has an unusable name, the result is empty, with no other destination put in its place.
    const cups_dest_t* d = cupsGetDest(nullptr, nullptr, dests.get_deleter().count, dests.get());
    return d && !d->instance && IsUsableName(d->name) ? std::string(d->name) : std::string();
}

bool IsCupsSchedulerAnswering() {
    const auto http = printsupport::Connect();
    if (!http)
        return false;
    ipp_t* response = cupsDoRequest(http.get(), ippNewRequest(IPP_OP_CUPS_GET_DEFAULT), "/");
    // Any response counts, even an IPP error such as there being no default destination.
    const bool answered = response != nullptr;
    ippDelete(response);
    return answered;
}

UINT LoadLibrary(const std::string& fileName) {
    const std::string name = BaseName(fileName);
    if (SamePrinterName(name, std::string(kPdfDriver) + ".DRV"))
        return kPdfLibrary;
    if (SamePrinterName(name, std::string(kCupsDriver) + ".DRV"))
        return IsCupsSchedulerAnswering() ? kCupsLibrary : LOADLIBRARY_NETWORK_ERROR;
    return LOADLIBRARY_FILE_NOT_FOUND;
}

void FreeLibrary(UINT) {}

bool SamePrinterName(const std::string& a, const std::string& b) {
    // The sizes are compared first because std::equal reads as many characters of b as a has. The
    // casts matter because tolower is undefined for negative char values, which UTF-8 bytes can
    // be.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

} // namespace platform
