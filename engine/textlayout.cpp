// Text line layout: the line reader, line cleaning, wrapping and overprinted lines.
//
// A line of valid UTF-8 is laid out in characters, as the printer shows it: a sequence is
// one column, cuts fall between sequences. Any other line is Windows-1252, one byte one
// column; a UTF-8 line with a few stray bytes has those read as Windows-1252 and becomes
// valid UTF-8. In either, letters beyond ASCII belong to words.
#include "engine/printdata.h"
#include "engine/printjobstate.h"
#include "engine/textprint.h"
#include "server/stringids.h"

#include "common/stringtable.h"
#include "platform/textcodec.h"

#include <QChar>
#include <QList>
#include <QString>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

constexpr std::size_t kReadBlock = 2048;
// A line that wraps is read whole up to this length; a longer one goes on as the next line.
constexpr std::size_t kMaxWrappedLine = 64 * 1024;
constexpr char kWordChars[] =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789'\".,/()[]{}";

// The bytes read ahead of the line reader. Lines leave from the front by moving the start,
// so that a line does not move the rest of the buffer; reading more compacts it.
class PendingBytes {
public:
    std::string_view View() const { return std::string_view(buf_).substr(start_); }
    void Append(const char* bytes, std::size_t n) {
        buf_.erase(0, start_);
        start_ = 0;
        buf_.append(bytes, n);
    }
    void Drop(std::size_t n) { start_ = std::min(buf_.size(), start_ + n); }
    void Clear() {
        buf_.clear();
        start_ = 0;
    }

private:
    std::string buf_;
    std::size_t start_ = 0;
};

PendingBytes& PendingInput();
std::size_t FindEither(std::string_view s, char a, char b);
bool IsWordChar(const std::string& line, std::size_t i, bool utf8);
bool IsBlank(char c);
bool IsBlankText(const std::string& s);
bool ReadPendingInput(CQueueMgr& queueMgr);
BOOL SplitCarriageReturns(std::string& line, CPrintJobState& state);
using Chars = std::vector<std::string_view>;
Chars SplitChars(std::string_view text, bool utf8);
bool AllUtf8(const std::vector<std::string>& layers);
std::vector<Chars> SplitLayers(const std::vector<std::string>& layers);
std::size_t Utf8SequenceAt(std::string_view text, std::size_t i);
void RepairStrayBytes(std::string& line);
void SplitBackspaces(std::string& line, CPrintJobState& state);
void DropBlankLayers(std::string& line, CPrintJobState& state);
bool TooWide(platform::PrinterDC& dc, const std::string& line, const CPrintJobState& state);
int ForcedBreak(platform::PrinterDC& dc, const std::string& line, const CPrintJobState& state);
int FirstOverflow(platform::PrinterDC& dc, const std::string& line, const CPrintJobState& state);
void DrawText(platform::PrinterDC& dc, int x, int y, const std::string& text, int left);

PendingBytes& PendingInput() {
    static PendingBytes pending;
    return pending;
}

// Whether the character starting at byte i belongs to a word: one of the word characters,
// or any letter or digit beyond ASCII, a UTF-8 sequence or a Windows-1252 byte.
bool IsWordChar(const std::string& line, std::size_t i, bool utf8) {
    const char c = line[i];
    if (static_cast<unsigned char>(c) < 0x80)
        return c != '\0' && std::strchr(kWordChars, c) != nullptr;
    // Combining marks too, so that a decomposed umlaut does not split its word.
    const QString decoded = platform::DecodeText(
        std::string_view(line).substr(i, platform::NextCharStart(line, i, utf8) - i));
    const char32_t code = decoded.toUcs4().value(0);
    return QChar::isLetterOrNumber(code) || QChar::isMark(code);
}

// The first position of a or b, or npos. find_first_of looks each byte up in its set, which
// costs a call per byte: this runs for every line of a job.
std::size_t FindEither(std::string_view s, char a, char b) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == a || s[i] == b)
            return i;
    }
    return std::string_view::npos;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

bool IsBlankText(const std::string& s) {
    return std::all_of(s.begin(), s.end(), IsBlank);
}

// Appends the stream's next block; false when it delivered nothing.
bool ReadPendingInput(CQueueMgr& queueMgr) {
    char buffer[kReadBlock];
    const WORD n = ReadPrintData(queueMgr, buffer, static_cast<WORD>(sizeof buffer));
    PendingInput().Append(buffer, n);
    return n > 0;
}

// A line with text between a CR and its end is cut into the layers at its CRs. FALSE
// when the line has no such CR.
BOOL SplitCarriageReturns(std::string& line, CPrintJobState& state) {
    const std::string_view pending = PendingInput().View();
    const std::size_t e = FindEither(pending, '\n', '\f');
    if (e == std::string::npos)
        return FALSE;
    // Only a CR before the line's last character counts.
    const std::size_t r = pending.substr(0, e).find('\r');
    if (r == std::string::npos || r + 1 >= e)
        return FALSE;

    // The segment runs to the line end; a form feed stays for the next line.
    std::string segment(pending.substr(0, e + 1));
    PendingInput().Drop(pending[e] == '\f' ? e : e + 1);
    for (;;) {
        const std::size_t start = segment.find_first_not_of('\r');
        segment.erase(0, start == std::string::npos ? segment.size() : start);
        if (segment.empty())
            break;
        const std::size_t cr = segment.find('\r');
        const bool last = cr == std::string::npos;
        const std::string piece = segment.substr(0, last ? segment.size() - 1 : cr);
        state.m_overprintLayers.push_back(piece);
        line = piece;
        if (last)
            break;
        segment.erase(0, cr);
    }
    return TRUE;
}

// The length of the well-formed UTF-8 sequence starting at byte i, 0 when none does.
std::size_t Utf8SequenceAt(std::string_view text, std::size_t i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || text.size() - i < length)
        return 0;
    return platform::IsUtf8Text(text.substr(i, length)) ? length : 0;
}

// A line that is UTF-8 but for some bytes (a Windows-1252 letter pasted into UTF-8 text)
// keeps its UTF-8 characters: only the stray bytes are read as Windows-1252, written as
// UTF-8. A line without any UTF-8 sequence stays Windows-1252 as a whole.
void RepairStrayBytes(std::string& line) {
    if (platform::IsUtf8Text(line))
        return;
    std::string repaired;
    bool sequences = false;
    for (std::size_t i = 0; i < line.size();) {
        if (static_cast<unsigned char>(line[i]) < 0x80) {
            repaired += line[i++];
        } else if (const std::size_t n = Utf8SequenceAt(line, i); n > 0) {
            repaired.append(line, i, n);
            i += n;
            sequences = true;
        } else {
            repaired +=
                platform::DecodeText(std::string_view(line).substr(i, 1)).toUtf8().toStdString();
            ++i;
        }
    }
    if (sequences)
        line = std::move(repaired);
}

// The characters of text: UTF-8 sequences when utf8, else bytes.
Chars SplitChars(std::string_view text, bool utf8) {
    Chars chars;
    chars.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t next = platform::NextCharStart(text, i, utf8);
        chars.push_back(text.substr(i, next - i));
        i = next;
    }
    return chars;
}

// Layers are columns of characters when all of them are UTF-8, of bytes otherwise, so
// that the layers of one line line up.
bool AllUtf8(const std::vector<std::string>& layers) {
    return std::all_of(layers.begin(), layers.end(),
                       [](const std::string& layer) { return platform::IsUtf8Text(layer); });
}

std::vector<Chars> SplitLayers(const std::vector<std::string>& layers) {
    const bool utf8 = AllUtf8(layers);
    std::vector<Chars> split;
    split.reserve(layers.size());
    for (const std::string& layer : layers)
        split.push_back(SplitChars(layer, utf8));
    return split;
}

// Characters after a run of backspaces (or SYN) go into an overstrike layer at the
// positions the run moved back to; the rest is the base text. A UTF-8 line moves by
// characters, any other by bytes.
void SplitBackspaces(std::string& line, CPrintJobState& state) {
    const auto isBack = [](std::string_view c) { return c == "\b" || c == "\x16"; };
    const Chars chars = SplitChars(line, platform::IsUtf8Text(line));
    Chars base;
    Chars over(chars.size(), " ");
    for (std::size_t i = 0; i < chars.size();) {
        if (!isBack(chars[i])) {
            base.push_back(chars[i++]);
            continue;
        }
        std::size_t back = 0;
        while (i < chars.size() && isBack(chars[i])) {
            ++back;
            ++i;
        }
        auto pos = static_cast<long long>(base.size()) - static_cast<long long>(back);
        for (; back > 0 && i < chars.size() && !isBack(chars[i]); --back, ++i, ++pos) {
            if (pos >= 0)
                over[static_cast<std::size_t>(pos)] = chars[i];
        }
    }
    std::string baseText;
    std::string overText;
    for (std::size_t i = 0; i < over.size(); ++i) {
        if (i < base.size()) {
            baseText += base[i];
            if (base[i] == "\t")
                over[i] = "\t";
        }
        overText += over[i];
    }
    line = baseText;
    state.m_overprintLayers = {baseText, overText};
}

// Blank layers print nothing; a line left with one layer is an ordinary line, and the
// line itself is never blank while a layer holds text.
void DropBlankLayers(std::string& line, CPrintJobState& state) {
    auto& layers = state.m_overprintLayers;
    layers.erase(std::remove_if(layers.begin(), layers.end(), IsBlankText), layers.end());
    if (IsBlankText(line) && !layers.empty())
        line = layers.back();
    if (layers.size() == 1) {
        line = layers.front();
        layers.clear();
    }
}

// Whether the line is longer than the line width, or wider than the text area when there
// is no line width.
bool TooWide(platform::PrinterDC& dc, const std::string& line, const CPrintJobState& state) {
    if (state.m_lineWidth > 0)
        return ColumnCount(line) > state.m_lineWidth;
    return dc.GetTabbedTextExtent(line, 0, nullptr).cx > state.m_printableWidth;
}

// The byte position of the first character that makes the start of the line too wide
// (the length when none does). Widths grow with the text, so a search halves the range.
int FirstOverflow(platform::PrinterDC& dc, const std::string& line, const CPrintJobState& state) {
    const bool utf8 = platform::IsUtf8Text(line);
    const auto next = [&](std::size_t i) { return platform::NextCharStart(line, i, utf8); };
    if (state.m_lineWidth > 0) {
        int count = 0;
        for (std::size_t i = 0; i < line.size(); i = next(i)) {
            ++count;
            if (line[i] == '\t')
                count += 8 - count % 8;
            if (count > state.m_lineWidth)
                return static_cast<int>(i);
        }
        return static_cast<int>(line.size());
    }
    // The first end of a character whose start is too wide; its character overflows.
    std::size_t low = 0; // fits
    std::size_t high = line.size();
    if (!TooWide(dc, line, state))
        return static_cast<int>(high);
    while (next(low) < high) {
        const std::size_t mid = platform::CharStart(line, low + (high - low) / 2, utf8);
        const std::size_t end = mid > low ? mid : next(low);
        if (end >= high)
            break;
        if (TooWide(dc, line.substr(0, end), state))
            high = end;
        else
            low = end;
    }
    return static_cast<int>(platform::CharStart(line, high - 1, utf8));
}

// The end of a line's first piece when no word break leaves a fitting one: the first word
// and the separators after it, a word wider than the line cut at the line width when
// printed. Separators that make the piece too wide are cut at the width here instead, so
// that they go on in the next piece rather than being cut off.
int ForcedBreak(platform::PrinterDC& dc, const std::string& line, const CPrintJobState& state) {
    const int b = FindWordBreak(line, 0, BreakDirection::Forward);
    const auto upTo = [&](int n) { return line.substr(0, static_cast<std::size_t>(n)); };
    if (!TooWide(dc, upTo(b), state))
        return b;
    const bool utf8 = platform::IsUtf8Text(line);
    int word = 0;
    while (word < b && IsWordChar(line, static_cast<std::size_t>(word), utf8))
        word =
            static_cast<int>(platform::NextCharStart(line, static_cast<std::size_t>(word), utf8));
    if (word > 0 && TooWide(dc, upTo(word), state))
        return b;
    // The longest start of the piece that fits, at least one character.
    int fit = static_cast<int>(platform::NextCharStart(line, static_cast<std::size_t>(word), utf8));
    for (int next = fit; next < b; fit = next) {
        next =
            static_cast<int>(platform::NextCharStart(line, static_cast<std::size_t>(next), utf8));
        if (TooWide(dc, upTo(next), state))
            break;
    }
    return fit;
}

// Tab stops count from the left edge of the text, so that printed tabs land on the
// columns ColumnCount counts.
void DrawText(platform::PrinterDC& dc, int x, int y, const std::string& text, int left) {
    if (text.find('\t') == std::string::npos)
        dc.TextOut(x, y, text);
    else
        dc.TabbedTextOut(x, y, text, 0, nullptr, left);
}

} // namespace

// ---------------------------------------------------------------- line reader

void ResetPendingInput() {
    PendingInput().Clear();
}

BOOL GetNextLine(std::string& line, CPrintJobState& state, CQueueMgr& queueMgr) {
    std::string_view pending = PendingInput().View();

    // 1. Top up: a line end must be in sight, and the text after it for overprinting.
    const std::size_t end = FindEither(pending, '\r', '\n');
    const bool more = g_bytesRead < g_bytesTotal;
    if (pending.empty() || end == std::string::npos || (pending.size() < kReadBlock && more) ||
        (end + 1 == pending.size() && pending[end] == '\r')) {
        ReadPendingInput(queueMgr);
        pending = PendingInput().View();
        // A line that wraps is wrapped at its words as a whole, not cut at a read.
        for (std::size_t seen = end == std::string::npos ? 0 : pending.size();
             state.m_lineWrap && seen < pending.size() && pending.size() < kMaxWrappedLine &&
             FindEither(pending.substr(seen), '\r', '\n') == std::string::npos;) {
            seen = pending.size();
            if (!ReadPendingInput(queueMgr))
                break;
            pending = PendingInput().View();
        }
    }
    if (pending.empty())
        return FALSE;

    line.clear();
    state.m_overprintLayers.clear();

    // 2. Carriage returns inside the line overprint it.
    if (state.m_crOvr && SplitCarriageReturns(line, state)) {
        RepairStrayBytes(line);
        for (std::string& layer : state.m_overprintLayers)
            RepairStrayBytes(layer);
        DropBlankLayers(line, state);
        return TRUE;
    }

    // 3. CR or LF ends the line. The text-mode stream has already turned each CR LF of the
    // data into LF, so a CR LF still here was a CR of its own before one: two line ends.
    const std::size_t stop = FindEither(pending, '\r', '\n');
    line.assign(pending.substr(0, stop));
    std::size_t used = line.size();
    if (used < pending.size())
        ++used;
    PendingInput().Drop(used);

    // A UTF-8 line with stray bytes reads those alone as Windows-1252.
    RepairStrayBytes(line);

    // 4. Backspaces overprint the characters before them; in a line with a form feed,
    // each piece on its own page, once the page printing has cut it there.
    if (line.find('\f') == std::string::npos)
        SplitOverstrike(line, state);
    return TRUE;
}

void SplitOverstrike(std::string& line, CPrintJobState& state) {
    if (FindEither(line, '\b', '\x16') == std::string::npos)
        return;
    SplitBackspaces(line, state);
    DropBlankLayers(line, state);
}

// ---------------------------------------------------------------- line layout

void PrintLine(platform::PrinterDC& dc, std::string line, CPrintJobState& state, int position,
               CQueueMgr& queueMgr) {
    int number = position >= 0 ? position : state.m_nextLine;
    auto& layers = state.m_overprintLayers;

    // Control characters go first: only text that is left starts a deferred page.
    TrimLineEnd(line);
    // Each data file's own print letter decides, as its header does.
    if (!line.empty() && (state.m_ctrlStrip || state.m_controlLetter == 'f')) {
        if (HasControlChars(line))
            StripControlChars(line);
        for (std::string& layer : layers)
            StripControlChars(layer);
        TrimLineEnd(line);
    }
    // A deferred page starts before its first text; blank lines above keep their place.
    if (!line.empty() && state.m_suppressBlankPage && state.m_ejectPending) {
        state.m_ejectPending = FALSE;
        int n = state.m_nextLine;
        NewPage(dc, state, TRUE, queueMgr);
        if (state.m_controlLetter == 'p')
            n += 2;
        if (n > 1)
            state.m_nextLine = n;
        if (position == -1)
            number = state.m_nextLine;
    }
    if (!line.empty()) {
        // Only flowing lines wrap: a line placed at its position (banner, header) and an
        // overprinted line are cut to the line width instead.
        if (position == -1 && layers.size() < 2 && WordWrap(dc, line, state, queueMgr))
            return;
        if (state.m_page >= state.m_startPage) {
            if (state.m_lineWidth > 0) {
                if (ColumnCount(line) > state.m_lineWidth)
                    TruncateToColumns(line, state.m_lineWidth);
                for (std::string& layer : layers)
                    TruncateToColumns(layer, state.m_lineWidth);
            }
            const int y = state.m_useLinesPerInch
                              ? state.m_top + static_cast<int>(state.m_inchesPerLine *
                                                               (number - 1) * state.m_pixelsPerInch)
                              : state.m_top + (number - 1) * state.m_lineHeight;
            if (layers.size() == 1) {
                line = layers.front();
                layers.clear();
            }
            if (layers.empty()) {
                DrawText(dc, state.m_left, y, line, state.m_left);
            } else {
                PrintOverstruck(dc, state, y);
                layers.clear();
            }
            ++state.m_linesOnPage;
        }
    }

    // The layers belong to this line, printed or not.
    layers.clear();

    // The next line; a full page ends.
    if (position == -1) {
        ++state.m_nextLine;
        if (state.m_nextLine > state.m_linesPerPage)
            NewPage(dc, state, state.m_suppressBlankPage ? FALSE : TRUE, queueMgr);
    }
}

BOOL WordWrap(platform::PrinterDC& dc, std::string& line, CPrintJobState& state,
              CQueueMgr& queueMgr) {
    if (!state.m_lineWrap || !TooWide(dc, line, state))
        return FALSE;
    state.m_lineWrap = FALSE;
    for (;;) {
        const int length = static_cast<int>(line.size());
        // The longest first part that ends at a word break and fits: the search starts at
        // the first character that does not fit, since no later break can fit.
        int b = FindWordBreak(line, std::min(length - 1, FirstOverflow(dc, line, state)),
                              BreakDirection::Backward);
        while (b > 0 && TooWide(dc, line.substr(0, static_cast<std::size_t>(b)), state))
            b = FindWordBreak(line, b - 1, BreakDirection::Backward);
        if (b <= 0)
            b = ForcedBreak(dc, line, state);
        else if (IsBlank(line[static_cast<std::size_t>(b)]))
            b = FindWordBreak(line, b, BreakDirection::Forward);

        PrintLine(dc, line.substr(0, static_cast<std::size_t>(b)), state, -1, queueMgr);
        line.erase(0, static_cast<std::size_t>(b));
        if (line.empty() || !TooWide(dc, line, state)) {
            if (!line.empty())
                PrintLine(dc, line, state, -1, queueMgr);
            state.m_lineWrap = TRUE;
            return TRUE;
        }
    }
}

// Positions are byte offsets; each step moves by a whole character, and a position
// inside a UTF-8 sequence counts as the start of its character.
int FindWordBreak(const std::string& line, int position, BreakDirection direction) {
    const bool utf8 = platform::IsUtf8Text(line);
    const int length = static_cast<int>(line.size());
    const auto start = [&](int i) {
        return static_cast<int>(platform::CharStart(line, static_cast<std::size_t>(i), utf8));
    };
    const auto next = [&](int i) {
        return static_cast<int>(platform::NextCharStart(line, static_cast<std::size_t>(i), utf8));
    };
    const auto isWord = [&](int i) { return IsWordChar(line, static_cast<std::size_t>(i), utf8); };
    if (direction == BreakDirection::Forward) {
        int i = start(std::clamp(position, 0, length));
        while (i < length && isWord(i))
            i = next(i);
        while (i < length && !isWord(i))
            i = next(i);
        return i;
    }
    if (position < 0 || length == 0)
        return 0;
    int i = start(std::min(position, length - 1));
    if (isWord(i)) {
        while (i > 0 && isWord(start(i - 1)))
            i = start(i - 1);
        return i;
    }
    while (i >= 0 && !isWord(i))
        i = i > 0 ? start(i - 1) : -1;
    return i < 0 ? 0 : next(i);
}

// A tab that is itself the 8th, 16th, ... character moves on by a further 8 columns.
int ColumnCount(const std::string& line) {
    const bool utf8 = platform::IsUtf8Text(line);
    int count = 0;
    for (std::size_t i = 0; i < line.size(); i = platform::NextCharStart(line, i, utf8)) {
        ++count;
        if (line[i] == '\t')
            count += 8 - count % 8;
    }
    return count;
}

void TruncateToColumns(std::string& line, int limit) {
    const bool utf8 = platform::IsUtf8Text(line);
    int count = 0;
    for (std::size_t i = 0; i < line.size(); i = platform::NextCharStart(line, i, utf8)) {
        ++count;
        if (line[i] == '\t')
            count += 8 - count % 8;
        if (count > limit) {
            line.resize(i);
            return;
        }
    }
}

void TrimLineEnd(std::string& line) {
    const std::size_t last = line.find_last_not_of(" \t");
    line.erase(last == std::string::npos ? 0 : last + 1);
}

BOOL HasControlChars(const std::string& line) {
    return std::any_of(line.begin(), line.end(),
                       [](char c) { return static_cast<signed char>(c) < 0x20; })
               ? TRUE
               : FALSE;
}

void StripControlChars(std::string& line) {
    const auto strip = [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b < 0x20 && b != '\t' && b != '\n' && b != '\f' && b != '\r';
    };
    line.erase(std::remove_if(line.begin(), line.end(), strip), line.end());
}

namespace {

// The characters the layers hold at column.
Chars CollectColumn(std::size_t column, const std::vector<Chars>& layers) {
    Chars chars;
    for (const Chars& layer : layers) {
        if (column < layer.size())
            chars.push_back(layer[column]);
    }
    return chars;
}

bool HasRepeat(const Chars& chars, bool visibleOnly) {
    for (std::size_t i = 0; i < chars.size(); ++i) {
        if (visibleOnly && (chars[i] == " " || chars[i] == "\t"))
            continue;
        if (std::find(chars.begin() + static_cast<std::ptrdiff_t>(i) + 1, chars.end(), chars[i]) !=
            chars.end())
            return true;
    }
    return false;
}

bool IsBlankColumn(const Chars& chars) {
    return std::all_of(chars.begin(), chars.end(),
                       [](std::string_view c) { return c == " " || c == "\t"; });
}

int BoldRun(std::size_t column, const std::vector<Chars>& layers) {
    int walked = 0;
    bool visible = false;
    for (std::size_t c = column;; ++c, ++walked) {
        const Chars chars = CollectColumn(c, layers);
        if (chars.empty() || !HasRepeat(chars, false))
            break;
        visible = visible || !IsBlankColumn(chars);
    }
    return visible ? walked : 0;
}

int PlainRun(std::size_t column, const std::vector<Chars>& layers) {
    int walked = 0;
    for (std::size_t c = column;; ++c, ++walked) {
        const Chars chars = CollectColumn(c, layers);
        if (chars.empty() || HasRepeat(chars, true))
            break;
    }
    return walked;
}

// Characters from..from+n of a layer as one text.
std::string JoinChars(const Chars& layer, std::size_t from, std::size_t n) {
    std::string text;
    for (std::size_t i = from; i < layer.size() && i < from + n; ++i)
        text += layer[i];
    return text;
}

} // namespace

void PrintOverstruck(platform::PrinterDC& dc, CPrintJobState& state, int y) {
    const std::vector<Chars> layers = SplitLayers(state.m_overprintLayers);
    const int oldMode = dc.SetBkMode(platform::TRANSPARENT);
    std::size_t end = 0;
    for (const Chars& layer : layers)
        end = std::max(end, layer.size());
    int x = state.m_left;
    for (std::size_t column = 0; column < end;) {
        const int b = BoldRun(column, layers);
        const int p = PlainRun(column, layers);
        if (b == 0 && p == 0)
            break;
        if (b > 0 && !state.m_boldFont) {
            platform::LOGFONT lf = state.m_fontDesc;
            lf.lfWeight = lf.lfWeight <= 400 ? 700 : lf.lfWeight <= 700 ? 800 : 900;
            state.m_boldFont = std::make_unique<platform::Font>();
            state.m_boldFont->CreateFontIndirect(lf);
        }
        dc.SelectObject(b > p ? state.m_boldFont.get() : state.m_textFont.get());
        const auto n = static_cast<std::size_t>(std::max(b, p));
        int widest = 0;
        for (const Chars& layer : layers) {
            const std::string slice = JoinChars(layer, column, n);
            if (slice.empty())
                continue;
            DrawText(dc, x, y, slice, state.m_left);
            const bool tabbed = slice.find('\t') != std::string::npos;
            widest = std::max(widest, tabbed ? dc.GetTabbedTextExtent(slice, 0, nullptr).cx
                                             : dc.GetTextExtent(slice).cx);
        }
        x += widest;
        column += n;
    }
    dc.SetBkMode(oldMode);
    dc.SelectObject(state.m_textFont.get());
}

int BoldRunLength(int column, const std::vector<std::string>& layers) {
    return column < 0 ? 0 : BoldRun(static_cast<std::size_t>(column), SplitLayers(layers));
}

int PlainRunLength(int column, const std::vector<std::string>& layers) {
    return column < 0 ? 0 : PlainRun(static_cast<std::size_t>(column), SplitLayers(layers));
}

std::string SpoolErrorText(int code) {
    switch (code) {
    case platform::SP_ERROR:
        return LoadString(IDS_GENERAL_PRINTING_ERROR);
    case platform::SP_APPABORT:
        return LoadString(IDS_JOB_ABORTED_BY_VOLEN);
    case platform::SP_USERABORT:
        return LoadString(IDS_JOB_ENDED_BY_USER);
    case platform::SP_OUTOFDISK:
        return LoadString(IDS_NO_DISK_FOR_SPOOLING);
    case platform::SP_OUTOFMEMORY:
        return LoadString(IDS_NO_MEMORY_FOR_SPOOLING);
    default:
        return {};
    }
}
