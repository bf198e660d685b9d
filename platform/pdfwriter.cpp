// A PDF writer for printed pages of text.
//
// Design notes. Objects 1-4 are the catalog, the page tree, the document information and
// the one resource dictionary all pages share; they are written last, when the pages and
// fonts are known. A font gets its object numbers when first used and is written at Close.
// Finished pages go to a worker thread that deflates and writes them while the next page
// is drawn; it alone touches the output between Open and Close, and its first failure
// sticks for the drawing side to see at the next page.
// Glyphs are shown with one-byte codes: each font has encodings of up to 251 glyphs, given
// codes in the order the glyphs first appear (code 0 and the bytes a string would have to
// escape are left out), each encoding a font of its own with its ToUnicode map. Text of a
// few scripts then takes a byte per character. The faces:
//   TrueType  a Type0 font per encoding over a CIDFontType2 whose CIDs are the codes
//             (CIDToGIDMap), one subset program (FontFile2) for the face;
//   CFF       the same over a CIDFontType0, each encoding with a CID-keyed CFF subset of
//             its own (FontFile3) whose CIDs are the codes; the whole OpenType program
//             with a CMap from codes to glyphs when the CFF table cannot be read;
//   Type 1    a simple Type1 font per encoding naming its glyphs (Differences), over the
//             subset program of the face's file (FontFile), found through fontconfig;
//   no program  drawn as outlines, the text unseen over them;
//   no face   (Qt's stand-in for characters no face has) drawn as boxes.
// CIDs within the one-byte codes matter: MuPDF reads a ToUnicode map through the CIDs and
// drops those outside the code space of the font's CMap.
// Each page's stream is built in a reused buffer and deflated at level 1 (text streams
// compress well even so, and the page streams are most of the work); the output goes to
// the file in blocks of about a megabyte.
#include "platform/pdfwriter.h"

#include "platform/cffsubset.h"
#include "platform/type1font.h"

#include <QDateTime>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

namespace platform {

namespace {

// The output buffer is written out once it has grown to this size. The test comes after a page's
// objects are complete, so the buffer can run somewhat past it.
constexpr std::size_t kFlushSize = 1 << 20;
// Pages drawn ahead of the worker at most.
constexpr std::size_t kQueuedPages = 8;
// Text positions closer than this (in thousandths of the em) to where the glyph widths put
// them are left to the widths.
constexpr double kPositionTolerance = 10;
// A code of an encoding that stands for no glyph.
constexpr std::uint32_t kNoGlyph = 0xFFFFFFFF;

// Whether a font engine has a face behind it. Qt's stand-in for characters no face has
// is valid but has no family (its familyName() reads past an empty list), no tables and
// no pixel size.
bool HasFace(const QRawFont& raw) {
    return raw.isValid() && raw.pixelSize() > 0;
}

// Reads a big-endian number. A read past the end gives 0, so a missing or short font table looks
// like one full of zeros, and callers can read fields without checking the table first.
std::uint16_t U16(const QByteArray& t, qsizetype at) {
    if (at + 2 > t.size())
        return 0;
    return static_cast<std::uint16_t>((static_cast<unsigned char>(t[at]) << 8) |
                                      static_cast<unsigned char>(t[at + 1]));
}

// The cast keeps the bits, so 0xFFFF reads as -1. SubsetGlyphs relies on the sign to tell
// composite glyphs.
std::int16_t S16(const QByteArray& t, qsizetype at) {
    return static_cast<std::int16_t>(U16(t, at));
}

std::uint32_t U32(const QByteArray& t, qsizetype at) {
    return (static_cast<std::uint32_t>(U16(t, at)) << 16) | U16(t, at + 2);
}

// Big-endian, as font files want it; bits above the low 16 are dropped.
void AppendU16(std::string& s, std::uint32_t v) {
    s += static_cast<char>((v >> 8) & 0xFF);
    s += static_cast<char>(v & 0xFF);
}

void AppendU32(std::string& s, std::uint32_t v) {
    AppendU16(s, v >> 16);
    AppendU16(s, v & 0xFFFF);
}

void AppendHex4(std::string& s, std::uint32_t v) {
    static constexpr char digits[] = "0123456789ABCDEF";
    for (int shift = 12; shift >= 0; shift -= 4)
        s += digits[(v >> shift) & 0xF];
}

// A code point as UTF-16 in hex, for the ToUnicode map.
void AppendUtf16Hex(std::string& s, char32_t c) {
    // Characters beyond the first 65536 become a surrogate pair. U+1F600 less 0x10000 is 0xF600,
    // whose upper part 0x3D gives D83D and whose lower ten bits 0x200 give DE00.
    if (c >= 0x10000) {
        AppendHex4(s, 0xD800 + ((c - 0x10000) >> 10));
        AppendHex4(s, 0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
        AppendHex4(s, c);
    }
}

// The glyph table of a TrueType font cut down to the glyphs used (and the glyphs those are
// composed of); glyph numbers stay. Rewrites loca to its long form and head to say so.
// FALSE when the tables do not hold together, and the font goes in whole.
bool SubsetGlyphs(QByteArray& glyf, QByteArray& loca, QByteArray& head, int glyphs,
                  std::vector<bool> keep) {
    const bool longLoca = S16(head, 50) == 1;
    // loca has one entry more than there are glyphs, because a glyph ends where the next one
    // begins. The test makes offset(g + 1) valid for the last glyph too.
    if (head.size() < 54 || loca.size() < (glyphs + 1) * (longLoca ? 4 : 2))
        return false;
    // The short form stores half the offset: an entry of 150 means byte 300. The long form stores
    // the offset itself.
    const auto offset = [&](int g) -> qsizetype {
        return longLoca ? U32(loca, 4 * g) : 2 * qsizetype{U16(loca, 2 * g)};
    };
    // keep is a copy of the caller's list. The components added below go into the font file but
    // not into the widths or the codes.
    keep.resize(static_cast<std::size_t>(glyphs), false);
    keep[0] = true; // .notdef
    // Components of composite glyphs, themselves possibly composite.
    std::vector<int> pending;
    for (int g = 0; g < glyphs; ++g) {
        if (keep[static_cast<std::size_t>(g)])
            pending.push_back(g);
    }
    // A glyph is queued just when it is newly marked, so it is looked at once, and composites that
    // refer to each other cannot loop for ever.
    while (!pending.empty()) {
        const int g = pending.back();
        pending.pop_back();
        qsizetype at = offset(g);
        // An empty glyph has no data to read. A contour count of zero or more means a simple
        // outline without components; a negative one marks a composite.
        if (offset(g + 1) <= at || S16(glyf, at) >= 0)
            continue;
        // Skips the glyph's header: the contour count and four bounding box values, two bytes
        // each.
        at += 10;
        // The starting value lets the loop run once; after that, bit 0x20 of the component just
        // read says whether another follows. The size test stops at a cut-off table.
        for (std::uint16_t flags = 0x20; (flags & 0x20) && at + 4 <= glyf.size();) {
            flags = U16(glyf, at);
            const int component = U16(glyf, at + 2);
            if (component < glyphs && !keep[static_cast<std::size_t>(component)]) {
                keep[static_cast<std::size_t>(component)] = true;
                pending.push_back(component);
            }
            // Past the flags and glyph number, then the two arguments as words or bytes, then the
            // scale if there is one. Flags 0x29 give 4 + 4 + 2 = 10 bytes to the next component.
            at += 4 + ((flags & 0x01) ? 4 : 2);
            at += (flags & 0x08) ? 2 : (flags & 0x40) ? 4 : (flags & 0x80) ? 8 : 0;
        }
    }
    std::string newGlyf;
    std::string newLoca;
    for (int g = 0; g < glyphs; ++g) {
        // The entry is written before the glyph is looked at, so a dropped glyph starts where the
        // next one does and has length zero. That is how the remaining glyphs keep their numbers.
        AppendU32(newLoca, static_cast<std::uint32_t>(newGlyf.size()));
        const qsizetype from = offset(g);
        const qsizetype to = offset(g + 1);
        if (!keep[static_cast<std::size_t>(g)] || to <= from)
            continue;
        // The tables are still untouched at this point, so the caller can go on with the full
        // font.
        if (to > glyf.size())
            return false;
        newGlyf.append(glyf.constData() + from, static_cast<std::size_t>(to - from));
        // Rounds up to a multiple of four, 13 bytes to 16 for example, so that the next glyph
        // starts aligned.
        newGlyf.resize((newGlyf.size() + 3) & ~std::size_t{3}, '\0');
    }
    AppendU32(newLoca, static_cast<std::uint32_t>(newGlyf.size()));
    glyf = QByteArray(newGlyf.data(), static_cast<qsizetype>(newGlyf.size()));
    loca = QByteArray(newLoca.data(), static_cast<qsizetype>(newLoca.size()));
    // The big-endian value 1 in these two bytes announces four-byte loca entries. Without it a
    // reader would take the new table for the short form.
    head[50] = 0;
    head[51] = 1;
    return true;
}

// The font's tables as one sfnt file, the form PDF embeds; a TrueType font with only the
// glyphs keep marks, when its tables allow (subset tells).
std::string BuildSfnt(const QRawFont& raw, bool cff, const std::vector<bool>& keep, bool& subset) {
    subset = false;
    // What a CIDFontType2 program needs; cmap, name and post are not read, and are large.
    static constexpr std::array<const char*, 10> kTrueType = {
        "OS/2", "cvt ", "fpgm", "glyf", "head", "hhea", "hmtx", "loca", "maxp", "prep"};
    static constexpr std::array<const char*, 8> kCff = {"CFF ", "OS/2", "cmap", "head",
                                                        "hhea", "hmtx", "maxp", "post"};
    std::vector<std::pair<std::string, QByteArray>> tables;
    const auto collect = [&](const auto& tags) {
        for (const char* tag : tags) {
            QByteArray data = raw.fontTable(tag);
            if (!data.isEmpty())
                tables.emplace_back(tag, std::move(data));
        }
    };
    if (cff)
        collect(kCff);
    else
        collect(kTrueType);
    if (!cff) {
        const auto table = [&](const char* tag) -> QByteArray* {
            for (auto& [name, data] : tables) {
                if (name == tag)
                    return &data;
            }
            return nullptr;
        };
        QByteArray* glyf = table("glyf");
        QByteArray* loca = table("loca");
        QByteArray* head = table("head");
        const QByteArray* maxp = table("maxp");
        if (glyf && loca && head && maxp) {
            QByteArray g = *glyf;
            QByteArray l = *loca;
            QByteArray h = *head;
            if (SubsetGlyphs(g, l, h, U16(*maxp, 4), keep)) {
                *glyf = g;
                *loca = l;
                *head = h;
                subset = true;
            }
        }
    }
    const auto n = static_cast<std::uint32_t>(tables.size());
    std::uint32_t power = 1;
    std::uint32_t log = 0;
    while (power * 2 <= n) {
        power *= 2;
        ++log;
    }
    std::string file;
    AppendU32(file, cff ? 0x4F54544F : 0x00010000);
    AppendU16(file, n);
    AppendU16(file, power * 16);
    AppendU16(file, log);
    AppendU16(file, n * 16 - power * 16);
    std::uint32_t offset = 12 + 16 * n;
    std::string body;
    for (const auto& [tag, data] : tables) {
        std::string padded(data.constData(), static_cast<std::size_t>(data.size()));
        padded.resize((padded.size() + 3) & ~std::size_t{3}, '\0');
        std::uint32_t sum = 0;
        for (std::size_t i = 0; i < padded.size(); i += 4)
            sum += (static_cast<std::uint32_t>(static_cast<unsigned char>(padded[i])) << 24) |
                   (static_cast<std::uint32_t>(static_cast<unsigned char>(padded[i + 1])) << 16) |
                   (static_cast<std::uint32_t>(static_cast<unsigned char>(padded[i + 2])) << 8) |
                   static_cast<unsigned char>(padded[i + 3]);
        file += tag;
        AppendU32(file, sum);
        AppendU32(file, offset);
        AppendU32(file, static_cast<std::uint32_t>(data.size()));
        offset += static_cast<std::uint32_t>(padded.size());
        body += padded;
    }
    return file + body;
}

// A font name with only the characters a PDF name takes plainly.
std::string CleanName(const std::string& name) {
    std::string clean;
    for (const char c : name) {
        if (c > ' ' && c < 0x7F && !std::strchr("()<>[]{}/%#", c))
            clean += c;
    }
    return clean.empty() ? "Font" : clean;
}

// A name as PDF writes it: other characters as #xx.
std::string PdfName(const std::string& name) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u > ' ' && u < 0x7F && !std::strchr("()<>[]{}/%#", c)) {
            out += c;
        } else {
            out += '#';
            out += digits[u >> 4];
            out += digits[u & 0xF];
        }
    }
    return out;
}

std::string HexByte(std::size_t v) {
    static constexpr char digits[] = "0123456789ABCDEF";
    return std::string{'<', digits[(v >> 4) & 0xF], digits[v & 0xF], '>'};
}

// The PostScript name of the face (name 6 of its name table), else one made of its family
// and style; only the characters a PDF name takes plainly.
std::string PostScriptName(const QRawFont& raw) {
    std::string name;
    const QByteArray table = raw.fontTable("name");
    const int count = U16(table, 2);
    const int strings = U16(table, 4);
    for (int i = 0; i < count && name.empty(); ++i) {
        const qsizetype rec = 6 + 12 * i;
        const int platformId = U16(table, rec);
        if (U16(table, rec + 6) != 6)
            continue;
        const int length = U16(table, rec + 8);
        const qsizetype at = strings + U16(table, rec + 10);
        if (at + length > table.size())
            continue;
        if (platformId == 3 || platformId == 0) {
            for (int k = 0; k + 1 < length; k += 2)
                name += static_cast<char>(U16(table, at + k) & 0x7F);
        } else if (platformId == 1) {
            name.assign(table.constData() + at, static_cast<std::size_t>(length));
        }
    }
    if (name.empty())
        name = (raw.familyName() + "-" + raw.styleName()).toStdString();
    return CleanName(name);
}

// The six capitals that name a subset ("ABCDEF+Name"): from the glyphs it holds, so that
// different subsets of a face get different tags.
std::string SubsetTag(const std::string& name, const std::vector<bool>& keep) {
    std::uint32_t h = 2166136261u;
    const auto mix = [&](std::uint32_t v) { h = (h ^ v) * 16777619u; };
    for (const char c : name)
        mix(static_cast<unsigned char>(c));
    for (std::size_t g = 0; g < keep.size(); ++g) {
        if (keep[g])
            mix(static_cast<std::uint32_t>(g));
    }
    std::string tag;
    for (int i = 0; i < 6; ++i) {
        tag += static_cast<char>('A' + h % 26);
        h /= 26;
    }
    return tag + "+";
}

} // namespace

struct PdfWriter::Font {
    // How the face goes into the document.
    enum class Kind {
        TrueType, // CIDFontType2 programs, cut down to the glyphs used
        Cff,      // OpenType with CFF outlines, whole
        Type1,    // the Type 1 program of its file, cut down
        Outlines, // not embeddable: drawn as paths, the text unseen over them
        Boxes,    // no face at all: each glyph drawn as an empty box
    };
    // Glyphs under one-byte codes: one font of the document. A CID font takes the code as
    // its CID, a TrueType one mapping CIDs to glyphs: readers that read the text through
    // CIDs (MuPDF) then find every CID within the one-byte codes.
    struct Encoding {
        int resource = 0; // the font's name is /F<resource>
        int font = 0;     // Type0 font, or the simple Type 1 font
        int cidFont = 0;
        int map = 0; // CID to glyph map (TrueType) or code to CID CMap (CFF)
        int toUnicode = 0;
        int descriptor = 0; // a CFF subset's own descriptor and program
        int file = 0;
        std::vector<std::uint32_t> glyphs; // by code
    };

    Kind kind = Kind::TrueType;
    QRawFont raw;
    QString key;
    std::optional<Type1Font> type1;
    int descriptor = 0;
    int file = 0;
    double unitsPerEm = 1000;
    std::vector<double> widths;       // by glyph, in thousandths of the em
    std::vector<char32_t> unicode;    // by glyph
    std::vector<std::int32_t> codeOf; // by glyph: encoding * 256 + code, or -1
    std::vector<Encoding> encodings;

    // Glyphs past the table take the last width, the rule of hmtx for its trailing glyphs.
    double Width(std::uint32_t glyph) const {
        if (glyph < widths.size())
            return widths[glyph];
        return widths.empty() ? 0 : widths.back();
    }
};

PdfWriter::PdfWriter() = default;

PdfWriter::~PdfWriter() {
    // Joins the worker; destroying a thread object that is still joinable would end the program.
    Abandon();
}

bool PdfWriter::Open(const std::string& path, double paperWidth, double paperHeight,
                     const QString& title, const QString& creator) {
    Abandon();
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0)
        return false;
    error_ = 0;
    written_ = 0;
    out_.clear();
    pageOffsets_.clear();
    offsets_.assign(1, 0);
    pages_.clear();
    fonts_.clear();
    resourceCount_ = 0;
    oneByteCMap_ = 0;
    paperWidth_ = paperWidth;
    paperHeight_ = paperHeight;
    title_ = title;
    creator_ = creator;
    catalog_ = NewObject();
    pageTree_ = NewObject();
    info_ = NewObject();
    resources_ = NewObject();
    Put("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
    pageDict_ =
        " 0 obj\n<< /Type /Page /Parent " + std::to_string(pageTree_) + " 0 R /MediaBox [0 0 ";
    PutNumber(pageDict_, paperWidth_);
    pageDict_ += ' ';
    PutNumber(pageDict_, paperHeight_);
    pageDict_ += "] /Resources " + std::to_string(resources_) + " 0 R /Contents ";
    stop_ = false;
    abandon_ = false;
    worker_ = std::thread([this] { Work(); });
    return true;
}

// The worker: writes the queued pages in order until told to stop.
void PdfWriter::Work() {
    for (;;) {
        Page page;
        {
            std::unique_lock lock(mutex_);
            // Wakes for a page or for the end. A plain stop with pages still queued does not
            // return below, so the queue is emptied first; with abandon_ set the remaining pages
            // are dropped.
            work_.wait(lock, [&] { return stop_ || !queue_.empty(); });
            if (queue_.empty() || abandon_)
                return;
            page = std::move(queue_.front());
            queue_.pop_front();
        }
        // A place became free, so an EndPage waiting on a full queue can go on. The lock is
        // released by now, and deflating and writing do not hold up the drawing side.
        room_.notify_one();
        WritePage(page);
        page.content.clear();
        std::lock_guard lock(mutex_);
        // The emptied buffer goes back to EndPage, which draws the next page into it and saves a
        // new allocation.
        spare_.push_back(std::move(page.content));
    }
}

void PdfWriter::WritePage(const Page& page) {
    // compressBound gives the largest size the result can have. compress2 then sets size to the
    // length really used, which is what goes into the file.
    uLongf size = compressBound(static_cast<uLong>(page.content.size()));
    packed_.resize(size);
    if (compress2(reinterpret_cast<Bytef*>(packed_.data()), &size,
                  reinterpret_cast<const Bytef*>(page.content.data()),
                  static_cast<uLong>(page.content.size()), 1) != Z_OK) {
        // The first error is kept. Later ones are mostly its consequences and would hide the
        // cause.
        if (error_ == 0)
            error_ = ENOMEM;
        return;
    }
    // Offsets are collected in a list of the worker's own, because NewObject on the drawing side
    // can grow and move offsets_ at the same time. StopWorker merges them once the thread has
    // ended.
    pageOffsets_.emplace_back(page.contents, written_ + out_.size());
    out_ += std::to_string(page.contents) + " 0 obj\n<< /Length " + std::to_string(size) +
            " /Filter /FlateDecode >>\nstream\n";
    out_.append(packed_.data(), size);
    out_ += "\nendstream\nendobj\n";
    pageOffsets_.emplace_back(page.page, written_ + out_.size());
    out_ +=
        std::to_string(page.page) + pageDict_ + std::to_string(page.contents) + " 0 R >>\nendobj\n";
    // Tested after both of the page's objects are in the buffer.
    if (out_.size() >= kFlushSize)
        Flush();
}

// Ends the worker; unless abandoned, once it wrote every queued page.
void PdfWriter::StopWorker(bool abandon) {
    {
        // The flags are set under the mutex, so the worker cannot miss the wake-up between testing
        // its condition and going to sleep.
        std::lock_guard lock(mutex_);
        stop_ = true;
        abandon_ = abandon;
    }
    work_.notify_all();
    // A writer that was never opened, or whose worker has already ended, has nothing to join, so
    // Abandon may be called at such times too.
    if (worker_.joinable())
        worker_.join();
    // From the join on, this thread has the queue, the output buffer and the offsets to itself.
    queue_.clear();
    for (const auto& [id, offset] : pageOffsets_)
        offsets_[static_cast<std::size_t>(id)] = offset;
    pageOffsets_.clear();
}

int PdfWriter::NewObject() {
    // Reserves a number with offset 0, to be filled in when the object is written. Close lists the
    // offset of each reserved number, so a reserved object must also be written.
    offsets_.push_back(0);
    return static_cast<int>(offsets_.size() - 1);
}

void PdfWriter::StartObject(int id) {
    // The position is what has gone to the file plus what waits in the buffer. It must be taken
    // before the object's first byte is added.
    offsets_[static_cast<std::size_t>(id)] = written_ + out_.size();
    Put(std::to_string(id) + " 0 obj\n");
}

bool PdfWriter::Flush() {
    std::size_t done = 0;
    while (error_ == 0 && done < out_.size()) {
        const ssize_t n = ::write(fd_, out_.data() + done, out_.size() - done);
        // An interrupted write is tried again. A short write just moves done forward, and the loop
        // sends the rest.
        if (n < 0 && errno == EINTR)
            continue;
        // A write that takes nothing without reporting an error would loop for ever, so it counts
        // as an I/O error.
        if (n <= 0)
            error_ = n < 0 ? errno : EIO;
        else
            done += static_cast<std::size_t>(n);
    }
    // After a failure the buffer is dropped and counted all the same. The document is lost by
    // then, and the buffer does not grow with the remaining pages.
    written_ += out_.size();
    out_.clear();
    if (error_ != 0)
        errno = error_;
    return error_ == 0;
}

// A number to three decimals, without trailing zeros; written for every line of text.
void PdfWriter::PutNumber(std::string& to, double v) {
    // Infinity, NaN and huge values have no usable form in PDF and would overflow the integer
    // below, so they become 0.
    if (!std::isfinite(v) || std::abs(v) > 1e12) {
        to += '0';
        return;
    }
    // Works in whole thousandths: 12.3456 gives 12346 and prints as 12.346. The sign is tested
    // after rounding, so -0.0001 prints as 0 and not as -0.
    long long m = std::llround(v * 1000);
    if (m < 0) {
        to += '-';
        m = -m;
    }
    char buf[24];
    const auto end = std::to_chars(buf, buf + sizeof buf, m / 1000).ptr;
    to.append(buf, end);
    const int frac = static_cast<int>(m % 1000);
    if (frac != 0) {
        char f[4] = {'.', static_cast<char>('0' + frac / 100),
                     static_cast<char>('0' + frac / 10 % 10), static_cast<char>('0' + frac % 10)};
        std::size_t n = 4;
        // frac is not zero here, so the loop meets another digit before it reaches the point. 0.5
        // has the digits .500 and ends as .5.
        while (f[n - 1] == '0')
            --n;
        to.append(f, n);
    }
}

// dict is extra text for the stream's dictionary and has to begin with a space or be empty. The
// data is deflated before the object is started, since its length stands in front of it. packed_
// is shared with WritePage, so this may run just while no worker does.
void PdfWriter::PutStream(int id, const std::string& dict, const std::string& data, int level) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    packed_.resize(size);
    if (compress2(reinterpret_cast<Bytef*>(packed_.data()), &size,
                  reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()),
                  level) != Z_OK) {
        if (error_ == 0)
            error_ = ENOMEM;
        return;
    }
    StartObject(id);
    Put("<< /Length " + std::to_string(size) + " /Filter /FlateDecode" + dict + " >>\nstream\n");
    out_.append(packed_.data(), size);
    Put("\nendstream\nendobj\n");
}

void PdfWriter::BeginPage() {
    content_.clear();
    content_.reserve(1 << 16);
    // A PDF page starts with a fresh graphics state. Stretch 100 and render mode 0 are PDF's own
    // defaults and need no operator; -1 matches no real value and forces the first font, line
    // width and stroke colour to be written.
    curFont_ = -1;
    curSize_ = -1;
    curStretch_ = 100;
    curRender_ = 0;
    curStrokeWidth_ = -1;
    curStrokeColor_ = -1;
}

bool PdfWriter::EndPage() {
    // Braces evaluate their items from left to right, so the first field gets the lower object
    // number. The numbers are taken here on the drawing side; the worker uses them but makes none.
    Page page{NewObject(), NewObject(), std::move(content_)};
    pages_.push_back(page.page);
    // A string that was moved from holds unspecified text, so it is cleared before it serves as a
    // buffer again.
    content_.clear();
    {
        std::unique_lock lock(mutex_);
        // Limits the memory held when drawing is faster than writing. The worker goes on taking
        // pages after a failed write, so the wait still ends.
        room_.wait(lock, [&] { return queue_.size() < kQueuedPages; });
        queue_.push_back(std::move(page));
        if (!spare_.empty()) {
            content_ = std::move(spare_.back());
            spare_.pop_back();
        }
    }
    work_.notify_one();
    // Reports a failure of an earlier page as well, since this one has usually not been written
    // yet. Returning FALSE does not stop the worker; Close or Abandon does.
    const int error = error_;
    if (error != 0)
        errno = error;
    return error == 0;
}

int PdfWriter::FontId(const QRawFont& raw) {
    // A run of characters no installed face has comes in a stand-in engine without a
    // face: no family, no tables, no size. It gets the one font that draws boxes.
    if (!HasFace(raw)) {
        for (std::size_t i = 0; i < fonts_.size(); ++i) {
            if (fonts_[i]->kind == Font::Kind::Boxes)
                return static_cast<int>(i);
        }
        auto font = std::make_unique<Font>();
        font->kind = Font::Kind::Boxes;
        fonts_.push_back(std::move(font));
        return static_cast<int>(fonts_.size() - 1);
    }
    const QString key = raw.familyName() + QLatin1Char('\n') + raw.styleName() + QLatin1Char('\n') +
                        QString::number(raw.weight()) + QLatin1Char('\n') +
                        QString::number(raw.style());
    for (std::size_t i = 0; i < fonts_.size(); ++i) {
        if (fonts_[i]->key == key)
            return static_cast<int>(i);
    }
    auto font = std::make_unique<Font>();
    font->raw = raw;
    font->key = key;
    font->descriptor = NewObject();
    font->file = NewObject();
    const QByteArray head = raw.fontTable("head");
    const QByteArray hhea = raw.fontTable("hhea");
    const QByteArray hmtx = raw.fontTable("hmtx");
    const QByteArray maxp = raw.fontTable("maxp");
    if (U16(head, 18) > 0)
        font->unitsPerEm = U16(head, 18);
    if (raw.fontTable("glyf").isEmpty()) {
        if (!raw.fontTable("CFF ").isEmpty())
            font->kind = Font::Kind::Cff;
        else if ((font->type1 = FindType1Font(raw)))
            font->kind = Font::Kind::Type1;
        else
            font->kind = Font::Kind::Outlines;
    }
    const int metrics = U16(hhea, 34);
    const int glyphs = std::max<int>(U16(maxp, 4), metrics);
    for (int g = 0; g < metrics && 4 * g + 2 <= hmtx.size(); ++g)
        font->widths.push_back(U16(hmtx, 4 * g) * 1000.0 / font->unitsPerEm);
    if (!font->widths.empty())
        font->widths.resize(static_cast<std::size_t>(glyphs), font->widths.back());
    font->unicode.assign(static_cast<std::size_t>(std::max(glyphs, 1)), 0);
    font->codeOf.assign(font->unicode.size(), -1);
    fonts_.push_back(std::move(font));
    return static_cast<int>(fonts_.size() - 1);
}

void PdfWriter::MapGlyph(int font, std::uint32_t glyph, char32_t code) {
    Font& f = *fonts_[static_cast<std::size_t>(font)];
    // A glyph number beyond the font's own count grows both tables together, which keeps their
    // lengths equal.
    if (glyph >= f.unicode.size()) {
        f.unicode.resize(glyph + 1, 0);
        f.codeOf.resize(glyph + 1, -1);
    }
    // The first mapping wins, so a glyph shared by several characters is extracted as the one that
    // was seen first. Code 0 means no mapping.
    if (f.unicode[glyph] == 0)
        f.unicode[glyph] = code;
}

bool PdfWriter::HasMapping(int font, std::uint32_t glyph) const {
    const Font& f = *fonts_[static_cast<std::size_t>(font)];
    return glyph < f.unicode.size() && f.unicode[glyph] != 0;
}

// A box in the cell of each glyph, as Qt draws characters that no face has.
void PdfWriter::ShowBoxes(const TextStyle& style, const double* x, const double* y,
                          std::size_t yStep, int count) {
    SetStrokeColor(0);
    const double em = style.size * style.stretch / 100.0;
    const double width = std::max(style.size / 20, 0.1);
    if (width != curStrokeWidth_) {
        PutNumber(content_, width);
        content_ += " w\n";
        curStrokeWidth_ = width;
    }
    for (int i = 0; i < count; ++i) {
        const double baseline = y[static_cast<std::size_t>(i) * yStep];
        PutRect(x[i] + 0.1 * em, baseline - 0.7 * style.size, 0.4 * em, 0.7 * style.size);
        content_ += '\n';
    }
    content_ += "S\n";
}

// Glyph outlines filled (and stroked, for bold) as paths.
void PdfWriter::ShowOutlines(Font& f, const TextStyle& style, const std::uint32_t* glyphs,
                             const double* x, const double* y, std::size_t yStep, int count) {
    std::string& c = content_;
    // The outlines come at the raw font's pixel size and are scaled to the size wanted: a face
    // loaded at 20 pixels and shown at 10 points gives 0.5.
    const double k = f.raw.pixelSize() > 0 ? style.size / f.raw.pixelSize() : 1;
    const double slant = style.fakeItalic ? 0.2 : 0;
    for (int i = 0; i < count; ++i) {
        const QPainterPath path = f.raw.pathForGlyph(glyphs[i]);
        const double baseline = y[static_cast<std::size_t>(i) * yStep];
        const auto point = [&](const QPainterPath::Element& e) {
            // Qt's y grows downwards, so points above the baseline have a negative e.y. With the
            // slant, a point at -10 moves 2 to the right, and the subtraction below places it
            // above the baseline on the page.
            PutNumber(c, x[i] + (e.x - slant * e.y) * k);
            c += ' ';
            PutNumber(c, paperHeight_ - baseline - e.y * k);
            c += ' ';
        };
        for (int e = 0; e < path.elementCount(); ++e) {
            const QPainterPath::Element el = path.elementAt(e);
            if (el.isMoveTo()) {
                // Closes the outline before it; the last one of a glyph is closed after the loop.
                if (e > 0)
                    c += "h ";
                point(el);
                c += "m\n";
            } else if (el.isLineTo()) {
                point(el);
                c += "l\n";
            } else if (el.isCurveTo() && e + 2 < path.elementCount()) {
                // Qt stores a cubic curve as three elements, two control points and the end point,
                // which are the operands of PDF's c. The two extra ones are skipped afterwards.
                point(el);
                point(path.elementAt(e + 1));
                point(path.elementAt(e + 2));
                c += "c\n";
                e += 2;
            }
        }
        if (path.elementCount() > 0)
            c += "h\n";
    }
    // One paint operator covers the outlines of the whole call. For bold it also strokes them,
    // with the line width and colour that Show set beforehand.
    c += style.fakeBold ? "B\n" : "f\n";
}

// A line of glyphs that all have their codes, in one encoding: the usual line of a text
// job after its first few. The codes, the widths and the moves are worked out in separate
// passes, each a tight loop. FALSE, having written nothing, for any other line.
template <typename SelectFont>
bool PdfWriter::ShowCodedLine(Font& f, const TextStyle& style, const std::uint32_t* glyphs,
                              const char16_t* text, const double* x, double y, int count,
                              const SelectFont& selectFont) {
    const auto n = static_cast<std::size_t>(count);
    lineCodes_.resize(n);
    lineAdvances_.resize(n);
    const std::int32_t* codeOf = f.codeOf.data();
    const std::size_t known = f.codeOf.size();
    // The first glyph decides the encoding, so count must be at least 1, which Show has tested. An
    // uncoded glyph stays at -1 after the shift and ends the attempt.
    const std::int32_t encoding = glyphs[0] < known ? codeOf[glyphs[0]] >> 8 : -1;
    if (encoding < 0)
        return false;
    const double unit = style.size * style.stretch / 100.0 / 1000.0;
    char* codes = lineCodes_.data();
    double* advances = lineAdvances_.data();
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t g = glyphs[i];
        // Nothing has been added to the page yet, so Show can start the line afresh on its general
        // path.
        if (g >= known || codeOf[g] < 0 || (codeOf[g] >> 8) != encoding)
            return false;
        codes[i] = static_cast<char>(codeOf[g] & 0xFF);
        advances[i] = f.Width(g) * unit;
    }
    if (text) {
        for (std::size_t i = 0; i < n; ++i) {
            // A mapping set earlier is kept, as in MapGlyph.
            if (f.unicode[glyphs[i]] == 0)
                f.unicode[glyphs[i]] = text[i];
        }
    }
    std::string& c = content_;
    selectFont(f.encodings[static_cast<std::size_t>(encoding)].resource);
    if (style.fakeItalic)
        c += "1 0 0.2 1 ";
    PutNumber(c, x[0]);
    c += ' ';
    PutNumber(c, paperHeight_ - y);
    c += style.fakeItalic ? " Tm [(" : " Td [(";
    // At size 10 and stretch 100 one unit is 0.01 points, so differences of up to 0.1 points are
    // left alone.
    const double tolerance = kPositionTolerance * unit;
    double pen = x[0];
    std::size_t from = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // pen follows the widths, as the viewer will, and not the positions asked for. Small
        // differences therefore add up here until they pass the tolerance and are corrected in one
        // move.
        const double delta = x[i] - pen;
        if (delta > tolerance || delta < -tolerance) {
            c.append(codes + from, i - from);
            c += ')';
            // Numbers in a TJ array are subtracted from the position, hence the minus sign. A gap
            // of 0.5 points at a unit of 0.01 is written as -50.
            PutNumber(c, -delta / unit);
            c += '(';
            from = i;
            pen = x[i];
        }
        pen += advances[i];
    }
    c.append(codes + from, n - from);
    c += ")] TJ\n";
    return true;
}

// The code of a glyph, given one in the font's last encoding when it has none yet.
std::int32_t PdfWriter::CodeOf(Font& f, std::uint32_t glyph) {
    if (glyph >= f.codeOf.size()) {
        f.codeOf.resize(glyph + 1, -1);
        f.unicode.resize(glyph + 1, 0);
    }
    std::int32_t& code = f.codeOf[glyph];
    if (code >= 0)
        return code;
    if (f.kind == Font::Kind::Type1 || f.kind == Font::Kind::Outlines) {
        // No metrics table: the width as the face gives it.
        if (glyph >= f.widths.size())
            f.widths.resize(glyph + 1, 0);
        const QList<QPointF> advance =
            f.raw.advancesForGlyphIndexes(QList<quint32>{glyph}, QRawFont::UseDesignMetrics);
        if (f.raw.pixelSize() > 0)
            f.widths[glyph] = advance.value(0).x() / f.raw.pixelSize() * 1000;
    }
    // Bytes a string would have to escape get no glyph: \r, (, ) and the backslash.
    // Code 0 is left out too: CID 0 stands for no glyph in a CID font.
    static constexpr std::uint8_t kSkipped[] = {0x00, 0x0D, 0x28, 0x29, 0x5C};
    if (f.encodings.empty() || f.encodings.back().glyphs.size() >= 256) {
        Font::Encoding e;
        e.resource = resourceCount_++;
        e.font = NewObject();
        if (f.kind != Font::Kind::Type1) {
            e.cidFont = NewObject();
            e.map = NewObject();
        }
        if (f.kind == Font::Kind::Cff) {
            e.descriptor = NewObject();
            e.file = NewObject();
        }
        e.toUnicode = NewObject();
        f.encodings.push_back(std::move(e));
    }
    auto& glyphs = f.encodings.back().glyphs;
    while (std::find(std::begin(kSkipped), std::end(kSkipped), glyphs.size()) != std::end(kSkipped))
        glyphs.push_back(kNoGlyph);
    code = static_cast<std::int32_t>((f.encodings.size() - 1) * 256 + glyphs.size());
    glyphs.push_back(glyph);
    return code;
}

void PdfWriter::DrawGlyphs(int font, const TextStyle& style, const std::uint32_t* glyphs,
                           const double* x, const double* y, int count) {
    // Step 1 gives each glyph its own baseline. There is no text here, so mappings have to come
    // through MapGlyph.
    Show(font, style, glyphs, nullptr, x, y, 1, count);
}

void PdfWriter::DrawLine(int font, const TextStyle& style, const std::uint32_t* glyphs,
                         const char16_t* text, const double* x, double y, int count) {
    // Step 0 makes Show read the same baseline for the whole line, which is also its condition for
    // trying ShowCodedLine.
    Show(font, style, glyphs, text, x, &y, 0, count);
}

void PdfWriter::Show(int font, const TextStyle& style, const std::uint32_t* glyphs,
                     const char16_t* text, const double* x, const double* y, std::size_t yStep,
                     int count) {
    if (count <= 0)
        return;
    Font& f = *fonts_[static_cast<std::size_t>(font)];
    if (f.kind == Font::Kind::Boxes) {
        ShowBoxes(style, x, y, yStep, count);
        return;
    }
    std::string& c = content_;
    if (style.fakeBold) {
        SetStrokeColor(0);
        const double width = style.size / 30;
        if (width != curStrokeWidth_) {
            PutNumber(c, width);
            c += " w\n";
            curStrokeWidth_ = width;
        }
    }
    // A face that cannot be embedded is drawn as outlines, with its text over them
    // unseen, for extraction.
    const bool outlines = f.kind == Font::Kind::Outlines;
    if (outlines)
        ShowOutlines(f, style, glyphs, x, y, yStep, count);
    c += "BT\n";
    if (style.stretch != curStretch_) {
        c += std::to_string(style.stretch) + " Tz\n";
        curStretch_ = style.stretch;
    }
    const int render = outlines ? 3 : style.fakeBold ? 2 : 0;
    if (render != curRender_) {
        c += std::to_string(render) + " Tr\n";
        curRender_ = render;
    }
    // Displacement of one unit of width, in points.
    const double unit = style.size * style.stretch / 100.0 / 1000.0;
    const double tolerance = kPositionTolerance * unit;
    const auto selectFont = [&](int resource) {
        if (resource != curFont_ || style.size != curSize_) {
            c += "/F";
            c += std::to_string(resource);
            c += ' ';
            PutNumber(c, style.size);
            c += " Tf ";
            curFont_ = resource;
            curSize_ = style.size;
        }
    };
    if (yStep == 0 && ShowCodedLine(f, style, glyphs, text, x, y[0], count, selectFont)) {
        c += "ET\n";
        return;
    }
    int i = 0;
    while (i < count) {
        // A new line of glyphs: its start, then the glyphs with the moves their widths miss.
        std::int32_t code = CodeOf(f, glyphs[i]);
        int encoding = code >> 8;
        selectFont(f.encodings[static_cast<std::size_t>(encoding)].resource);
        if (style.fakeItalic) {
            c += "1 0 0.2 1 ";
            PutNumber(c, x[i]);
            c += ' ';
            PutNumber(c, paperHeight_ - y[i * yStep]);
            c += " Tm [(";
        } else {
            PutNumber(c, x[i]);
            c += ' ';
            PutNumber(c, paperHeight_ - y[i * yStep]);
            c += " Td [(";
        }
        double pen = x[i];
        const double line = y[i * yStep];
        // The codes are written straight into room made for them; a move or a change of
        // encoding is appended in between. The tables are read through local pointers:
        // stores through a char pointer could change anything else.
        const std::int32_t* codeOf = f.codeOf.data();
        std::size_t known = f.codeOf.size();
        char32_t* unicode = f.unicode.data();
        const double* widths = f.widths.data();
        std::size_t measured = f.widths.size();
        std::size_t used = c.size();
        c.resize(used + static_cast<std::size_t>(count - i));
        char* out = c.data() + used;
        for (; i < count && y[i * yStep] == line; ++i) {
            const std::uint32_t g = glyphs[i];
            if (g < known && codeOf[g] >= 0) {
                code = codeOf[g];
            } else {
                code = CodeOf(f, g);
                codeOf = f.codeOf.data();
                known = f.codeOf.size();
                unicode = f.unicode.data();
                widths = f.widths.data();
                measured = f.widths.size();
            }
            if (text && unicode[g] == 0)
                unicode[g] = text[i];
            const double delta = x[i] - pen;
            if ((code >> 8) != encoding || delta > tolerance || delta < -tolerance) {
                c.resize(static_cast<std::size_t>(out - c.data()));
                if ((code >> 8) != encoding) {
                    encoding = code >> 8;
                    c += ")] TJ ";
                    selectFont(f.encodings[static_cast<std::size_t>(encoding)].resource);
                    c += "[(";
                }
                if (delta > tolerance || delta < -tolerance) {
                    c += ')';
                    PutNumber(c, -delta / unit);
                    c += '(';
                    pen = x[i];
                }
                used = c.size();
                c.resize(used + static_cast<std::size_t>(count - i));
                out = c.data() + used;
            }
            *out++ = static_cast<char>(code & 0xFF);
            pen += (g < measured ? widths[g] : f.Width(g)) * unit;
        }
        c.resize(static_cast<std::size_t>(out - c.data()));
        c += ")] TJ\n";
    }
    c += "ET\n";
}

void PdfWriter::SetStrokeColor(std::uint32_t rgb) {
    // curStrokeColor_ is wider than the colour, so the -1 of a new page equals no colour, white
    // included.
    if (curStrokeColor_ == static_cast<std::int64_t>(rgb))
        return;
    // Red, green and blue, each scaled to the range 0 to 1: 0xFF8000 is written as 1 0.502 0.
    for (const int shift : {16, 8, 0}) {
        PutNumber(content_, ((rgb >> shift) & 0xFF) / 255.0);
        content_ += ' ';
    }
    content_ += "RG\n";
    curStrokeColor_ = rgb;
}

void PdfWriter::StrokeRect(double x, double y, double width, double height, double lineWidth,
                           std::uint32_t rgb) {
    // Colour and width come before the rectangle, because PDF allows no state change between
    // building a path and painting it. Both stay in force for later strokes on the page.
    SetStrokeColor(rgb);
    std::string& c = content_;
    if (lineWidth != curStrokeWidth_) {
        PutNumber(c, lineWidth);
        c += " w\n";
        curStrokeWidth_ = lineWidth;
    }
    PutRect(x, y, width, height);
    c += " S\n";
}

void PdfWriter::FillRect(double x, double y, double width, double height) {
    PutRect(x, y, width, height);
    content_ += " f\n";
}

// A rectangle path in PDF's coordinates, whose y grows upwards from the paper's foot.
void PdfWriter::PutRect(double x, double y, double width, double height) {
    std::string& c = content_;
    PutNumber(c, x);
    c += ' ';
    // y is the rectangle's top measured from the top of the paper, while PDF wants the lower edge
    // from the foot. On paper 842 high, a top of 100 and a height of 20 give 722.
    PutNumber(c, paperHeight_ - y - height);
    c += ' ';
    PutNumber(c, width);
    c += ' ';
    PutNumber(c, height);
    c += " re";
}

// Writes a font at the end of the document: the program its encodings share, with its
// descriptor, then each encoding's font, maps and text map. A CFF face gets a program
// per encoding, each a CID-keyed subset whose CIDs are the codes.
void PdfWriter::WriteFont(Font& f) {
    const QRawFont& raw = f.raw;
    std::vector<bool> used(f.codeOf.size());
    for (std::size_t g = 0; g < used.size(); ++g)
        used[g] = f.codeOf[g] >= 0;
    const std::string base = f.kind == Font::Kind::Type1 && !f.type1->fontName.empty()
                                 ? CleanName(f.type1->fontName)
                                 : PostScriptName(raw);

    if (f.kind == Font::Kind::Cff) {
        const QByteArray table = raw.fontTable("CFF ");
        std::vector<std::string> programs;
        for (const Font::Encoding& e : f.encodings) {
            std::optional<std::string> program = SubsetCff(table, base, e.glyphs);
            if (!program)
                break;
            programs.push_back(std::move(*program));
        }
        if (programs.size() == f.encodings.size()) {
            for (std::size_t i = 0; i < programs.size(); ++i) {
                const Font::Encoding& e = f.encodings[i];
                std::vector<bool> keep(f.codeOf.size());
                for (const std::uint32_t g : e.glyphs) {
                    if (g < keep.size())
                        keep[g] = true;
                }
                const std::string name = SubsetTag(base, keep) + base;
                WriteDescriptor(f, e.descriptor, name, "/FontFile3", e.file);
                PutStream(e.file, " /Subtype /CIDFontType0C", programs[i], Z_DEFAULT_COMPRESSION);
                WriteEncoding(f, i, name, true, e.descriptor);
            }
            for (const int unused : {f.descriptor, f.file}) {
                StartObject(unused);
                Put("null\nendobj\n");
            }
            return;
        }
    }

    // One program for the whole face; a subset's name gets its tag.
    std::string program;
    std::string programDict;
    std::string fontFile;
    bool subset = false;
    if (f.kind == Font::Kind::TrueType || f.kind == Font::Kind::Cff) {
        const bool cff = f.kind == Font::Kind::Cff;
        program = BuildSfnt(raw, cff, used, subset);
        programDict = cff ? " /Subtype /OpenType" : "";
        fontFile = cff ? "/FontFile3" : "/FontFile2";
    } else if (f.kind == Font::Kind::Type1) {
        std::size_t clear = 0;
        std::size_t encrypted = 0;
        program = Type1Program(*f.type1, used, clear, encrypted);
        subset = !f.type1->composites;
        programDict = " /Length1 " + std::to_string(clear) + " /Length2 " +
                      std::to_string(encrypted) + " /Length3 0";
        fontFile = "/FontFile";
    }
    const std::string name = subset ? SubsetTag(base, used) + base : base;
    WriteDescriptor(f, f.descriptor, name, fontFile, program.empty() ? 0 : f.file);
    if (!program.empty()) {
        PutStream(f.file, programDict, program, Z_DEFAULT_COMPRESSION);
    } else {
        StartObject(f.file);
        Put("null\nendobj\n");
    }
    for (std::size_t e = 0; e < f.encodings.size(); ++e)
        WriteEncoding(f, e, name, f.kind != Font::Kind::Cff, f.descriptor);
}

// A font descriptor, in thousandths of the em; ascent and descent as the layout measured
// them, so that extracted text has the box the page shows. No program when file is 0.
void PdfWriter::WriteDescriptor(const Font& f, int object, const std::string& name,
                                const std::string& fontFile, int file) {
    const QRawFont& raw = f.raw;
    const QByteArray head = raw.fontTable("head");
    const QByteArray post = raw.fontTable("post");
    const double em = 1000.0 / f.unitsPerEm;
    const double px = raw.pixelSize() > 0 ? raw.pixelSize() : 1;
    const bool fixed = f.type1 ? f.type1->fixedPitch : U32(post, 12) != 0;
    std::string d = "<< /Type /FontDescriptor /FontName /" + name + " /Flags " +
                    std::to_string(4 | (fixed ? 1 : 0)) + " /FontBBox [";
    for (int i = 0; i < 4; ++i) {
        PutNumber(d, f.type1 ? f.type1->bbox[i] : S16(head, 36 + 2 * i) * em);
        d += ' ';
    }
    d.back() = ']';
    d += " /ItalicAngle ";
    PutNumber(d,
              f.type1 ? f.type1->italicAngle : static_cast<std::int32_t>(U32(post, 4)) / 65536.0);
    d += " /Ascent ";
    PutNumber(d, raw.ascent() / px * 1000);
    d += " /Descent ";
    PutNumber(d, -raw.descent() / px * 1000);
    d += " /CapHeight ";
    PutNumber(d, raw.ascent() / px * 1000);
    d += " /StemV 80";
    if (file != 0)
        d += ' ' + fontFile + ' ' + std::to_string(file) + " 0 R";
    d += " >>\nendobj\n";
    StartObject(object);
    Put(d);
}

// One encoding of a font: its font dictionary, the map from codes to glyphs and the
// ToUnicode map, which every reader takes: one-byte codes in a one-byte code space.
void PdfWriter::WriteEncoding(const Font& f, std::size_t encoding, const std::string& name,
                              bool codesAreCids, int descriptor) {
    const Font::Encoding& e = f.encodings[encoding];
    const std::string ref = " 0 R";
    const std::size_t codes = e.glyphs.size();
    const auto glyphOf = [&](std::size_t code) {
        return e.glyphs[code] == kNoGlyph ? 0 : e.glyphs[code];
    };
    const auto widthOf = [&](std::size_t code) {
        return e.glyphs[code] == kNoGlyph ? 0.0 : f.Width(e.glyphs[code]);
    };
    const std::string system = "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) "
                               "/Supplement 0 >>";
    const std::string cmapHead = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n";
    const std::string cmapTail =
        "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";

    if (f.kind == Font::Kind::Type1) {
        std::string t = "<< /Type /Font /Subtype /Type1 /BaseFont /" + name +
                        " /FirstChar 0 /LastChar " + std::to_string(codes - 1) + " /Widths [";
        for (std::size_t code = 0; code < codes; ++code) {
            PutNumber(t, widthOf(code));
            t += ' ';
        }
        t.back() = ']';
        t += "\n/Encoding << /Type /Encoding /Differences [0";
        for (std::size_t code = 0; code < codes; ++code) {
            const std::uint32_t g = glyphOf(code);
            t += " /" + PdfName(g < f.type1->glyphNames.size() ? f.type1->glyphNames[g]
                                                               : std::string(".notdef"));
        }
        t += "] >>\n/FontDescriptor " + std::to_string(f.descriptor) + ref + " /ToUnicode " +
             std::to_string(e.toUnicode) + ref + " >>\nendobj\n";
        StartObject(e.font);
        Put(t);
    } else {
        // The CIDs are the codes, a TrueType font mapping them to its glyphs; a whole CFF
        // program's CIDs are its glyph numbers, which a CMap maps the codes to.
        const bool cff = f.kind == Font::Kind::Cff;
        const bool glyphCids = !codesAreCids;
        if (codesAreCids && oneByteCMap_ == 0) {
            oneByteCMap_ = NewObject();
            PutStream(oneByteCMap_, " /Type /CMap /CMapName /Volen-OneByte " + system,
                      cmapHead + system +
                          " def\n/CMapName /Volen-OneByte def\n/CMapType 1 def\n"
                          "1 begincodespacerange\n<00> <FF>\nendcodespacerange\n"
                          "1 begincidrange\n<00> <FF> 0\nendcidrange\n" +
                          cmapTail,
                      Z_DEFAULT_COMPRESSION);
        }
        StartObject(e.font);
        Put("<< /Type /Font /Subtype /Type0 /BaseFont /" + name + " /Encoding " +
            std::to_string(glyphCids ? e.map : oneByteCMap_) + ref + " /DescendantFonts [" +
            std::to_string(e.cidFont) + ref + "] /ToUnicode " + std::to_string(e.toUnicode) + ref +
            " >>\nendobj\n");
        std::string w = "[";
        if (glyphCids) {
            for (std::size_t code = 0; code < codes; ++code) {
                if (e.glyphs[code] == kNoGlyph)
                    continue;
                w += std::to_string(e.glyphs[code]) + " [";
                PutNumber(w, widthOf(code));
                w += "]\n";
            }
        } else {
            w += "0 [";
            for (std::size_t code = 0; code < codes; ++code) {
                PutNumber(w, widthOf(code));
                w += ' ';
            }
            w.back() = ']';
        }
        w += ']';
        StartObject(e.cidFont);
        Put(std::string("<< /Type /Font /Subtype ") + (cff ? "/CIDFontType0" : "/CIDFontType2") +
            " /BaseFont /" + name + ' ' + system + " /FontDescriptor " +
            std::to_string(descriptor) + ref +
            (cff ? std::string() : " /CIDToGIDMap " + std::to_string(e.map) + ref) +
            " /DW 1000 /W " + w + " >>\nendobj\n");
        if (glyphCids) {
            std::string cmap = cmapHead + system + " def\n/CMapName /Volen-F" +
                               std::to_string(e.resource) +
                               " def\n/CMapType 1 def\n1 begincodespacerange\n<00> <FF>\n"
                               "endcodespacerange\n";
            std::vector<std::size_t> coded;
            for (std::size_t code = 0; code < codes; ++code) {
                if (e.glyphs[code] != kNoGlyph)
                    coded.push_back(code);
            }
            for (std::size_t i = 0; i < coded.size(); i += 100) {
                const std::size_t n = std::min<std::size_t>(100, coded.size() - i);
                cmap += std::to_string(n) + " begincidchar\n";
                for (std::size_t k = i; k < i + n; ++k)
                    cmap += HexByte(coded[k]) + ' ' + std::to_string(e.glyphs[coded[k]]) + '\n';
                cmap += "endcidchar\n";
            }
            PutStream(e.map,
                      " /Type /CMap /CMapName /Volen-F" + std::to_string(e.resource) + ' ' + system,
                      cmap + cmapTail, Z_DEFAULT_COMPRESSION);
        } else if (!cff) {
            std::string map;
            for (std::size_t code = 0; code < codes; ++code)
                AppendU16(map, glyphOf(code));
            PutStream(e.map, "", map, Z_DEFAULT_COMPRESSION);
        } else {
            StartObject(e.map); // a CID-keyed subset maps its CIDs itself
            Put("null\nendobj\n");
        }
    }

    // Codes to text.
    std::string text = cmapHead +
                       "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> "
                       "def\n/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
                       "1 begincodespacerange\n<00> <FF>\nendcodespacerange\n";
    std::vector<std::pair<std::size_t, char32_t>> mapped;
    for (std::size_t code = 0; code < codes; ++code) {
        const std::uint32_t g = e.glyphs[code];
        if (g != kNoGlyph && g < f.unicode.size() && f.unicode[g] != 0)
            mapped.emplace_back(code, f.unicode[g]);
    }
    for (std::size_t i = 0; i < mapped.size(); i += 100) {
        const std::size_t n = std::min<std::size_t>(100, mapped.size() - i);
        text += std::to_string(n) + " beginbfchar\n";
        for (std::size_t k = i; k < i + n; ++k) {
            text += HexByte(mapped[k].first) + " <";
            AppendUtf16Hex(text, mapped[k].second);
            text += ">\n";
        }
        text += "endbfchar\n";
    }
    PutStream(e.toUnicode, "", text + cmapTail, Z_DEFAULT_COMPRESSION);
}

bool PdfWriter::Close() {
    if (fd_ < 0)
        return false;
    StopWorker(false);
    bool cff = false;
    for (const auto& font : fonts_) {
        if (font->kind == Font::Kind::Boxes)
            continue;
        WriteFont(*font);
        cff = cff || font->kind == Font::Kind::Cff;
    }
    std::string r = "<< /ProcSet [/PDF /Text] /Font <<";
    for (const auto& font : fonts_) {
        for (const Font::Encoding& e : font->encodings)
            r += " /F" + std::to_string(e.resource) + ' ' + std::to_string(e.font) + " 0 R";
    }
    r += " >> >>\nendobj\n";
    StartObject(resources_);
    Put(r);

    std::string kids = "<< /Type /Pages /Kids [";
    for (const int page : pages_)
        kids += std::to_string(page) + " 0 R ";
    kids += "] /Count " + std::to_string(pages_.size()) + " >>\nendobj\n";
    StartObject(pageTree_);
    Put(kids);

    // Text strings of the information dictionary in UTF-16 with its byte order mark.
    const auto text = [](const QString& s) {
        std::string hex = "<FEFF";
        for (const QChar ch : s)
            AppendHex4(hex, ch.unicode());
        return hex + ">";
    };
    StartObject(info_);
    Put("<< /Title " + text(title_) + " /Creator " + text(creator_) + " /Producer " +
        text(creator_) + " /CreationDate (D:" +
        QDateTime::currentDateTimeUtc().toString("yyyyMMddHHmmss").toStdString() +
        "Z) >>\nendobj\n");
    StartObject(catalog_);
    // OpenType fonts inside need PDF 1.6.
    Put("<< /Type /Catalog /Pages " + std::to_string(pageTree_) + " 0 R" +
        (cff ? " /Version /1.6" : "") + " >>\nendobj\n");

    const std::uint64_t xref = written_ + out_.size();
    Put("xref\n0 " + std::to_string(offsets_.size()) + "\n0000000000 65535 f \n");
    char entry[32];
    for (std::size_t i = 1; i < offsets_.size(); ++i) {
        std::snprintf(entry, sizeof entry, "%010llu 00000 n \n",
                      static_cast<unsigned long long>(offsets_[i]));
        Put(entry);
    }
    Put("trailer\n<< /Size " + std::to_string(offsets_.size()) + " /Root " +
        std::to_string(catalog_) + " 0 R /Info " + std::to_string(info_) + " 0 R >>\nstartxref\n" +
        std::to_string(xref) + "\n%%EOF\n");
    Flush();
    if (::close(fd_) != 0 && error_ == 0)
        error_ = errno;
    fd_ = -1;
    fonts_.clear();
    if (error_ != 0)
        errno = error_;
    return error_ == 0;
}

void PdfWriter::Abandon() {
    // The worker must have ended before the descriptor is closed; otherwise it could write to a
    // closed one, or to another file that got the same number. The part written so far stays on
    // disk.
    StopWorker(true);
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    out_.clear();
    content_.clear();
    fonts_.clear();
}

} // namespace platform
