// The print data stream over the engine state's data file and print data options.
#include "engine/printdata.h"

#include "engine/printjobstate.h"
#include "server/mainframe.h"
#include "server/queuehelpers.h"
#include "server/queuemgr.h"
#include "server/stringids.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

using namespace queuehelpers;

namespace {

constexpr int kPhaseStart = 0;
constexpr int kPhaseInsertFile = 2;
constexpr int kPhaseData = 3;
constexpr int kPhaseDataDone = 4;
constexpr int kPhaseAppendFile = 6;
constexpr int kPhaseEnd = 7;

constexpr int kEsc = 0x1B;

// The stream's own state beside the engine record.
struct StreamState {
    int phase = kPhaseEnd;
    std::int64_t bytesToRemove = 0;
    std::unique_ptr<platform::CrtFile> extraFile; // insert file (2) or append file (6)
    std::size_t pieceOffset = 0;                  // of insert or append bytes handed over
};

StreamState& Stream() {
    static StreamState stream;
    return stream;
}

bool OpenStream(const std::string& path, BOOL textMode, std::unique_ptr<platform::CrtFile>& file);
void ResetStream();
std::int64_t AddedPartSize(BOOL bytesOn, const std::string& bytes, BOOL fileOn,
                           const std::string& fileName);
WORD HandOverBytes(const std::string& bytes, char* buffer, WORD size, int nextPhase);
WORD ReadData(char* buffer, WORD size);
std::string ReadPclNumber(platform::CrtFile& stream, int& c);
std::int64_t PclCount(const std::string& number);

bool OpenStream(const std::string& path, BOOL textMode, std::unique_ptr<platform::CrtFile>& file) {
    file = std::make_unique<platform::CrtFile>();
    if (file->Open(path, textMode ? "rt" : "rb"))
        return true;
    file.reset();
    return false;
}

void ResetStream() {
    const CPrintJobState& s = GetPrintJobState();
    StreamState& st = Stream();
    g_bytesRead = 0;
    st.phase = kPhaseStart;
    st.pieceOffset = 0;
    st.bytesToRemove = s.m_removeBytes ? s.m_removeBytesCount : 0;
}

std::int64_t AddedPartSize(BOOL bytesOn, const std::string& bytes, BOOL fileOn,
                           const std::string& fileName) {
    if (bytesOn && !bytes.empty())
        return static_cast<std::int64_t>(bytes.size());
    if (fileOn && !fileName.empty())
        return CQueueMgr::GetFileSize(fileName);
    return 0;
}

// Insert or append bytes, in pieces of at most size bytes; the phase moves on after the
// last piece.
WORD HandOverBytes(const std::string& bytes, char* buffer, WORD size, int nextPhase) {
    StreamState& st = Stream();
    const std::size_t n = std::min<std::size_t>(size, bytes.size() - st.pieceOffset);
    std::memcpy(buffer, bytes.data() + st.pieceOffset, n);
    st.pieceOffset += n;
    if (st.pieceOffset >= bytes.size()) {
        st.pieceOffset = 0;
        st.phase = nextPhase;
    }
    g_bytesRead += static_cast<std::int64_t>(n);
    return static_cast<WORD>(n);
}

// Phase 3: the data file's own bytes, with removal, PCL stripping and translation.
WORD ReadData(char* buffer, WORD size) {
    CPrintJobState& s = GetPrintJobState();
    StreamState& st = Stream();
    if (!s.m_dataFile)
        return 0;
    if (st.bytesToRemove > 0) {
        s.m_dataFile->Seek(st.bytesToRemove);
        st.bytesToRemove = 0;
    }
    const std::size_t n = s.m_stripPcl
                              ? static_cast<std::size_t>(ReadStripPcl(buffer, size, *s.m_dataFile))
                              : s.m_dataFile->Read(buffer, size);
    if (n == 0)
        return 0;
    g_bytesRead += static_cast<std::int64_t>(n);
    if (s.m_useTranslate) {
        for (std::size_t i = 0; i < n; ++i)
            buffer[i] =
                static_cast<char>(s.m_translationTable[static_cast<unsigned char>(buffer[i])]);
    }
    return static_cast<WORD>(n);
}

// Whether the byte is one of the set's characters. Unlike strchr, a NUL byte (or EOF) is
// none of them: strchr also finds the set's terminator.
bool IsOneOf(int c, std::string_view set) {
    return c != platform::CRT_EOF && set.find(static_cast<char>(c)) != std::string_view::npos;
}

// The sign and digit bytes that follow in the stream; c is the first byte after them.
std::string ReadPclNumber(platform::CrtFile& stream, int& c) {
    std::string number;
    c = stream.Getc();
    while (IsOneOf(c, "+-0123456789")) {
        // A few digits say all a count can say; the rest only lengthens the text.
        if (number.size() < 32)
            number.push_back(static_cast<char>(c));
        c = stream.Getc();
    }
    return number;
}

// The value of a PCL number as atoi reads it, kept within 0 and INT32_MAX: a sequence
// from a client can neither overflow the count nor make it negative.
std::int64_t PclCount(const std::string& number) {
    std::size_t i = 0;
    bool negative = false;
    if (i < number.size() && (number[i] == '+' || number[i] == '-'))
        negative = number[i++] == '-';
    std::int64_t value = 0;
    for (; i < number.size() && number[i] >= '0' && number[i] <= '9'; ++i)
        value = std::min<std::int64_t>(value * 10 + (number[i] - '0'), INT32_MAX);
    return negative ? 0 : value;
}

} // namespace

BOOL OpenDataFile(BOOL textMode, CQueueMgr& /*queueMgr*/) {
    CPrintJobState& s = GetPrintJobState();
    if (!OpenStream(s.m_dataFilePath, textMode, s.m_dataFile))
        return FALSE;
    ResetStream();
    g_bytesTotal =
        AddedPartSize(s.m_doInsertBytes, s.m_insertBytes, s.m_doInsertFile, s.m_insertFilename) +
        CQueueMgr::GetFileSize(s.m_dataFilePath) +
        AddedPartSize(s.m_doAppendBytes, s.m_appendBytes, s.m_doAppendFile, s.m_appendFilename);
    return TRUE;
}

WORD ReadPrintData(CQueueMgr& /*queueMgr*/, char* buffer, WORD size) {
    CPrintJobState& s = GetPrintJobState();
    StreamState& st = Stream();
    if (size == 0)
        return 0;
    for (;;) {
        switch (st.phase) {
        case kPhaseStart:
            if (s.m_doInsertBytes && !s.m_insertBytes.empty())
                return HandOverBytes(s.m_insertBytes, buffer, size, kPhaseData);
            st.phase = kPhaseData;
            if (s.m_doInsertFile && !s.m_insertFilename.empty()) {
                if (OpenStream(s.m_insertFilename, FALSE, st.extraFile))
                    st.phase = kPhaseInsertFile;
                else
                    LogId(LOG_ERROR, IDS_CANT_OPEN_INSERT_FILE, s.m_insertFilename.c_str(),
                          ErrorText(errno).c_str());
            }
            break;
        case kPhaseInsertFile:
            if (const std::size_t n = st.extraFile ? st.extraFile->Read(buffer, size) : 0) {
                g_bytesRead += static_cast<std::int64_t>(n);
                return static_cast<WORD>(n);
            }
            st.extraFile.reset();
            st.phase = kPhaseData;
            break;
        case kPhaseData:
            if (const WORD n = ReadData(buffer, size))
                return n;
            s.m_dataFile.reset();
            st.phase = kPhaseDataDone;
            break;
        case kPhaseDataDone:
            if (s.m_doAppendBytes && !s.m_appendBytes.empty())
                return HandOverBytes(s.m_appendBytes, buffer, size, kPhaseEnd);
            if (s.m_doAppendFile && !s.m_appendFilename.empty()) {
                if (!OpenStream(s.m_appendFilename, FALSE, st.extraFile)) {
                    // Reported once: the stream ends here, however often it is asked for more.
                    LogId(LOG_ERROR, IDS_CANT_OPEN_APPEND_FILE, s.m_appendFilename.c_str(),
                          ErrorText(errno).c_str());
                    st.phase = kPhaseEnd;
                    return 0;
                }
                st.phase = kPhaseAppendFile;
            } else {
                st.phase = kPhaseEnd;
            }
            break;
        case kPhaseAppendFile:
            if (const std::size_t n = st.extraFile ? st.extraFile->Read(buffer, size) : 0) {
                g_bytesRead += static_cast<std::int64_t>(n);
                return static_cast<WORD>(n);
            }
            st.extraFile.reset();
            st.phase = kPhaseEnd;
            return 0;
        default:
            return 0;
        }
    }
}

int ReadStripPcl(char* buffer, int size, platform::CrtFile& stream) {
    CPrintJobState& s = GetPrintJobState();
    int stored = 0;
    while (stored < size) {
        int c = stream.Getc();
        if (c == platform::CRT_EOF)
            return stored;
        if (c != kEsc) {
            buffer[stored++] = static_cast<char>(c);
            continue;
        }
        // An escape sequence: dropped with its ESC.
        s.m_crOvr = TRUE;
        c = stream.Getc();
        if (c == platform::CRT_EOF)
            return stored;
        if (IsOneOf(c, "9EYZz"))
            continue; // two-byte sequence
        if (c == '%') {
            // Everything up to the next ESC, which starts a new sequence.
            while ((c = stream.Getc()) != platform::CRT_EOF && c != kEsc) {
            }
            if (c == platform::CRT_EOF)
                return stored;
            stream.Ungetc(c);
            continue;
        }
        std::int64_t count = 0;
        if (c == '&') {
            c = stream.Getc();
            if (c == 'p') {
                const std::string number = ReadPclNumber(stream, c);
                if (c == 'X')
                    count = PclCount(number); // transparent data
            }
        }
        if (c == ')') {
            c = stream.Getc();
            if (c == 's') {
                const std::string number = ReadPclNumber(stream, c);
                if (c == 'W' || c == 'V')
                    count = PclCount(number); // font header
            }
        }
        if (c == '*') {
            c = stream.Getc();
            if (c == 'b') {
                const std::string number = ReadPclNumber(stream, c);
                if (c == 'W' || c == 'V')
                    count = PclCount(number); // raster row
            }
        }
        // Up to the terminating byte: '@' or an upper-case letter.
        while (c != platform::CRT_EOF && c != 0x40 && !(c >= 'A' && c <= 'Z'))
            c = stream.Getc();
        if (c == platform::CRT_EOF)
            return stored;
        for (; count > 0; --count) {
            if (stream.Getc() == platform::CRT_EOF)
                return stored;
        }
    }
    return stored;
}

BOOL RewindDataFiles(BOOL textMode, CQueueMgr& /*queueMgr*/) {
    CPrintJobState& s = GetPrintJobState();
    StreamState& st = Stream();
    st.extraFile.reset();
    s.m_dataFile.reset();
    if (!OpenStream(s.m_dataFilePath, textMode, s.m_dataFile))
        return FALSE;
    ResetStream();
    return TRUE;
}

void CloseDataFiles(CQueueMgr& /*queueMgr*/) {
    Stream().extraFile.reset();
    GetPrintJobState().m_dataFile.reset();
    Stream().phase = kPhaseEnd;
}
