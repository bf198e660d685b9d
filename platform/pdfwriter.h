// A PDF writer for printed pages of text: glyph runs, rectangles and lines.
//
// Written for speed on long text jobs: one text object per run of glyphs, the glyphs as
// one-byte codes of embedded fonts (TrueType, CFF and Type 1 faces; widths and ToUnicode
// maps, so text extraction works), page streams deflated at a fast level in one pass and
// written in large blocks. Fonts are embedded once per document, cut down to the glyphs
// used, from the tables of the QRawFont that laid the glyphs out (a Type 1 face from its
// file).
//
// Coordinates are points from the top left corner of the paper, y growing downwards.
// Failed writes stick: every later call that writes fails too, with the first errno.
#pragma once

#include <QRawFont>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace platform {

class PdfWriter {
public:
    // How glyphs are drawn: size in points, horizontal scale in percent, and the bold and
    // italic a face lacks, drawn by stroking and slanting the outlines.
    struct TextStyle {
        double size = 12;
        int stretch = 100;
        bool fakeBold = false;
        bool fakeItalic = false;
    };

    PdfWriter();
    ~PdfWriter();
    PdfWriter(const PdfWriter&) = delete;
    PdfWriter& operator=(const PdfWriter&) = delete;

    // Starts a document at path (created or emptied) on paper of the size given in points.
    // FALSE with errno set when the file cannot be opened.
    bool Open(const std::string& path, double paperWidth, double paperHeight, const QString& title,
              const QString& creator);
    bool IsOpen() const { return fd_ >= 0; }

    void BeginPage();
    // Writes the page out; FALSE with errno set when that failed.
    bool EndPage();
    // Writes the fonts and the document's structure and closes the file; FALSE with errno
    // set when any write failed.
    bool Close();
    // Closes the file unfinished (the caller removes it).
    void Abandon();

    // The document's number of a font, embedding it at Close. A font without a face (Qt's
    // stand-in for characters no face has) is drawn as boxes.
    int FontId(const QRawFont& font);
    // Records the text a glyph of a font stands for, for text extraction; the first wins.
    void MapGlyph(int font, std::uint32_t glyph, char32_t code);
    bool HasMapping(int font, std::uint32_t glyph) const;
    // Glyphs at their baseline positions (x and y in points).
    void DrawGlyphs(int font, const TextStyle& style, const std::uint32_t* glyphs, const double* x,
                    const double* y, int count);
    // Glyphs on one baseline; text is the character each stands for, unless MapGlyph said.
    void DrawLine(int font, const TextStyle& style, const std::uint32_t* glyphs,
                  const char16_t* text, const double* x, double y, int count);
    void StrokeRect(double x, double y, double width, double height, double lineWidth,
                    std::uint32_t rgb);
    void FillRect(double x, double y, double width, double height);

private:
    struct Font;
    struct Page {
        int contents = 0;
        int page = 0;
        std::string content;
    };

    std::int32_t CodeOf(Font& font, std::uint32_t glyph);
    template <typename SelectFont>
    bool ShowCodedLine(Font& font, const TextStyle& style, const std::uint32_t* glyphs,
                       const char16_t* text, const double* x, double y, int count,
                       const SelectFont& selectFont);
    void ShowBoxes(const TextStyle& style, const double* x, const double* y, std::size_t yStep,
                   int count);
    void ShowOutlines(Font& font, const TextStyle& style, const std::uint32_t* glyphs,
                      const double* x, const double* y, std::size_t yStep, int count);
    // The glyph i at x[i], y[i * yStep].
    void Show(int font, const TextStyle& style, const std::uint32_t* glyphs, const char16_t* text,
              const double* x, const double* y, std::size_t yStep, int count);
    void Work();
    void WritePage(const Page& page);
    void StopWorker(bool abandon);
    int NewObject();
    void StartObject(int id);
    bool Flush();
    void Put(const std::string& s) { out_ += s; }
    static void PutNumber(std::string& to, double v);
    void PutStream(int id, const std::string& dict, const std::string& data, int level);
    void WriteFont(Font& font);
    void WriteDescriptor(const Font& font, int object, const std::string& name,
                         const std::string& fontFile, int file);
    void WriteEncoding(const Font& font, std::size_t encoding, const std::string& name,
                       bool codesAreCids, int descriptor);
    void SetStrokeColor(std::uint32_t rgb);
    void PutRect(double x, double y, double width, double height);

    int fd_ = -1;
    std::atomic<int> error_ = 0;
    // The output: the worker's between Open and Close.
    std::uint64_t written_ = 0; // bytes of the file before out_
    std::string out_;
    std::string packed_; // a stream's deflated form, reused
    std::vector<std::pair<int, std::uint64_t>> pageOffsets_;
    std::string pageDict_;  // a page object but its numbers
    std::string content_;   // the open page's stream
    std::string lineCodes_; // scratch of a line's codes and advances
    std::vector<double> lineAdvances_;

    std::thread worker_;
    std::mutex mutex_;
    std::condition_variable work_; // a page queued, or stop
    std::condition_variable room_; // a page taken
    std::deque<Page> queue_;
    std::vector<std::string> spare_; // streams' buffers to reuse
    bool stop_ = false;
    bool abandon_ = false;
    std::vector<std::uint64_t> offsets_; // of each object, by number; 0 unused
    std::vector<int> pages_;
    std::vector<std::unique_ptr<Font>> fonts_;
    double paperWidth_ = 0;
    double paperHeight_ = 0;
    QString title_;
    QString creator_;
    int catalog_ = 0;
    int pageTree_ = 0;
    int resources_ = 0;
    int info_ = 0;
    int resourceCount_ = 0;
    int oneByteCMap_ = 0; // codes to CIDs one to one, for the TrueType fonts; 0 until written

    // The text and graphics state of the open page, to leave out settings that hold.
    int curFont_ = -1;
    double curSize_ = -1;
    int curStretch_ = 100;
    int curRender_ = 0; // text rendering mode
    double curStrokeWidth_ = -1;
    std::int64_t curStrokeColor_ = -1;
};

} // namespace platform
