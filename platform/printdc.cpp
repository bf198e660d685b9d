// Printer device contexts: documents, pages, text and fonts on a printer.
//
// Design notes. A device context goes through these states:
//   closed  - no printer (before CreateDC, after DeleteDC); every output call fails;
//   idle    - a printer, no document: caps, fonts and metrics work;
//   in doc  - StartDoc opened a PDF writer on the output file; pages open and close;
//   aborted - the abort procedure said FALSE: the document was discarded; page and
//             document calls give SP_APPABORT until AbortDoc or the next StartDoc.
// CreateDC fixes the page layout and resolution, so the caps never change during a job.
// The QPrinter stays as the device fonts are measured on; pages go to our own PDF writer
// (pdfwriter.h), which Qt's engine is far too slow for on long text jobs.
// Text takes one of two paths. A line of a fixed-pitch font whose characters the font
// holds, none of which shaping changes, is measured and drawn from the font's glyph table
// alone (a cache by character). Any other text is shaped by QTextLayout, and its glyph
// runs are drawn with the fonts Qt chose, fallback fonts included.
// EndDoc finishes the PDF and either commits the file printer's output file or hands the
// file to CUPS (cupsPrintFile2) and tells the spooler watch about the new job.
#include "platform/printdc.h"

#include "platform/devmode.h"
#include "platform/outputjournal.h"
#include "platform/pdfwriter.h"
#include "platform/printers.h"
#include "platform/printsupport.h"
#include "platform/spooler.h"
#include "platform/textcodec.h"

#include <QDir>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPrinter>
#include <QPrinterInfo>
#include <QRawFont>
#include <QScreen>
#include <QTextLayout>
#include <QtDebug>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

int SubmitPdf(http_t* http, const std::string& destination, const std::string& path,
              const std::string& title, int count, cups_option_t* options);
qreal AverageWidth(const QFontMetricsF& m);
bool IsFixedPitch(const QFontMetricsF& m);
QFont RealizeFont(const LOGFONT& lf, QPaintDevice* device, int resolution);
std::optional<QPageSize> PaperOf(const DevMode& dm);
LOGFONT StockFontDescription(QPaintDevice* device, int resolution);

constexpr int kMaxResolution = 600;

// The spooler result of a failed write: a full disk (or file size limit) is out of disk.
int WriteFailure(int err) {
    if (err == ENOSPC || err == EDQUOT || err == EFBIG)
        return SP_OUTOFDISK;
    return err == ENOMEM ? SP_OUTOFMEMORY : SP_ERROR;
}

constexpr int kFilePrinterResolution = 300;

// The mean advance of the small letters: the width tab stops count in. For a fixed-pitch
// face this is the width of every character (the font's own average may count wide glyphs).
// Submits the PDF as a job of one document; the job id, or 0. The id is known before the
// document is finished, so the output journal can record it: a restart then asks the
// scheduler instead of submitting the document again.
int SubmitPdf(http_t* http, const std::string& destination, const std::string& path,
              const std::string& title, int count, cups_option_t* options) {
    const int job = cupsCreateJob(http, destination.c_str(), title.c_str(), count, options);
    if (job <= 0)
        return 0;
    const auto cancel = [&] {
        cupsCancelJob2(http, destination.c_str(), job, 0);
        return 0;
    };
    if (cupsStartDocument(http, destination.c_str(), job, title.c_str(), CUPS_FORMAT_PDF, 1) !=
        HTTP_STATUS_CONTINUE)
        return cancel();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return cancel();
    char buf[65536];
    ssize_t n = 0;
    bool sent = true;
    while (sent && (n = ::read(fd, buf, sizeof buf)) > 0)
        sent = cupsWriteRequestData(http, buf, static_cast<size_t>(n)) == HTTP_STATUS_CONTINUE;
    ::close(fd);
    if (!sent || n < 0)
        return cancel();
    if (!NoteOutputCommit("cups:" + std::to_string(job)))
        return cancel();
    if (cupsFinishDocument(http, destination.c_str()) != IPP_STATUS_OK) {
        NoteOutputCommit("");
        return 0;
    }
    return job;
}

qreal AverageWidth(const QFontMetricsF& m) {
    return m.horizontalAdvance(QStringLiteral("abcdefghijklmnopqrstuvwxyz")) / 26;
}

// Whether the letters share one advance; faces that hold a few wide glyphs still count.
bool IsFixedPitch(const QFontMetricsF& m) {
    const qreal w = m.horizontalAdvance(QLatin1Char('W'));
    return std::abs(m.horizontalAdvance(QLatin1Char('i')) - w) < 0.01 &&
           std::abs(m.horizontalAdvance(QLatin1Char('m')) - w) < 0.01;
}

// A QFont for the logical font on the device, with heights in device units.
QFont RealizeFont(const LOGFONT& lf, QPaintDevice* device, int resolution) {
    const std::string face(lf.lfFaceName, strnlen(lf.lfFaceName, sizeof lf.lfFaceName));
    // The fixed-pitch face by name first: what "monospace" means differs between machines
    // and their fontconfig settings, and the page layout must not.
    const QString fixedFace = QStringLiteral("DejaVu Sans Mono");
    QFont font;
    if (face.empty() || SamePrinterName(face, "System")) {
        font.setFamilies({fixedFace, QStringLiteral("monospace")});
        font.setStyleHint(QFont::TypeWriter);
        font.setFixedPitch(true);
    } else {
        font.setFamily(DecodeText(face));
        switch (lf.lfPitchAndFamily & 0xF0) {
        case FF_ROMAN:
            font.setStyleHint(QFont::Serif);
            break;
        case FF_SWISS:
            font.setStyleHint(QFont::SansSerif);
            break;
        case FF_MODERN:
            font.setStyleHint(QFont::TypeWriter);
            break;
        case FF_SCRIPT:
            font.setStyleHint(QFont::Cursive);
            break;
        case FF_DECORATIVE:
            font.setStyleHint(QFont::Decorative);
            break;
        default:
            break;
        }
        const bool fixedPitch = (lf.lfPitchAndFamily & 0x03) == FIXED_PITCH;
        if (fixedPitch)
            font.setFixedPitch(true);
        // A missing fixed-pitch face falls back to the same face as the device's own.
        if (fixedPitch || (lf.lfPitchAndFamily & 0xF0) == FF_MODERN)
            font.setFamilies({DecodeText(face), fixedFace});
    }
    font.setWeight(QFont::Weight(std::clamp<int>(lf.lfWeight ? lf.lfWeight : FW_NORMAL, 1, 1000)));
    font.setItalic(lf.lfItalic != 0);
    font.setUnderline(lf.lfUnderline != 0);
    font.setStrikeOut(lf.lfStrikeOut != 0);
    // Unhinted outlines scale linearly, so measuring and drawing agree at any size.
    font.setHintingPreference(QFont::PreferNoHinting);

    // Height: a negative value is the character (em) height, a positive one the whole cell.
    int pixels = 0;
    if (lf.lfHeight == 0) {
        pixels = (12 * resolution + 36) / 72;
    } else if (lf.lfHeight < 0) {
        pixels = -static_cast<int>(lf.lfHeight);
    } else {
        font.setPixelSize(lf.lfHeight);
        const qreal cell = QFontMetricsF(font, device).height();
        pixels = cell > 0 ? static_cast<int>(std::lround(lf.lfHeight * lf.lfHeight / cell))
                          : lf.lfHeight;
    }
    font.setPixelSize(std::max(1, pixels));
    if (lf.lfWidth > 0) {
        const qreal natural = AverageWidth(QFontMetricsF(font, device));
        if (natural > 0)
            font.setStretch(
                std::clamp(static_cast<int>(std::lround(100.0 * lf.lfWidth / natural)), 1, 4000));
    }
    return font;
}

// The paper a DEVMODE asks for, if any.
std::optional<QPageSize> PaperOf(const DevMode& dm) {
    if (dm.dmFields & DM_PAPERSIZE) {
        switch (dm.dmPaperSize) {
        case DMPAPER_LETTER:
            return QPageSize(QPageSize::Letter);
        case DMPAPER_LEGAL:
            return QPageSize(QPageSize::Legal);
        case DMPAPER_EXECUTIVE:
            return QPageSize(QPageSize::ExecutiveStandard);
        case DMPAPER_A3:
            return QPageSize(QPageSize::A3);
        case DMPAPER_A4:
            return QPageSize(QPageSize::A4);
        case DMPAPER_A5:
            return QPageSize(QPageSize::A5);
        default:
            break;
        }
    }
    if ((dm.dmFields & DM_PAPERLENGTH) && (dm.dmFields & DM_PAPERWIDTH) && dm.dmPaperLength > 0 &&
        dm.dmPaperWidth > 0)
        return QPageSize(QSizeF(dm.dmPaperWidth / 10.0, dm.dmPaperLength / 10.0),
                         QPageSize::Millimeter);
    return std::nullopt;
}

// The device's own font: 12 points of the fixed-pitch face, described by its cell height
// as a device font is.
LOGFONT StockFontDescription(QPaintDevice* device, int resolution) {
    LOGFONT lf{};
    lf.lfHeight = static_cast<std::int16_t>(-((12 * resolution + 36) / 72));
    lf.lfWeight = FW_NORMAL;
    lf.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
    std::copy_n("System", 7, lf.lfFaceName);
    const QFontMetricsF m(RealizeFont(lf, device, resolution), device);
    lf.lfHeight = static_cast<std::int16_t>(std::lround(m.ascent()) + std::lround(m.descent()));
    return lf;
}

} // namespace

// ---------------------------------------------------------------- fonts and pens

BOOL Font::CreateFontIndirect(const LOGFONT& lf) {
    lf_ = lf;
    lf_.lfFaceName[sizeof lf_.lfFaceName - 1] = '\0';
    created_ = true;
    return TRUE;
}

BOOL Font::DeleteObject() {
    const bool was = created_;
    created_ = false;
    lf_ = LOGFONT{};
    return was ? TRUE : FALSE;
}

BOOL Font::GetLogFont(LOGFONT* lf) const {
    if (!created_ || !lf)
        return FALSE;
    *lf = lf_;
    return TRUE;
}

BOOL Pen::CreatePen(int, int width, COLORREF color) {
    width_ = std::max(1, width);
    color_ = color;
    return TRUE;
}

BOOL Pen::DeleteObject() {
    width_ = 1;
    color_ = 0;
    return TRUE;
}

// ---------------------------------------------------------------- device context

struct PrinterDC::Impl {
    enum class State { Closed, Idle, InDoc, Aborted };
    State state = State::Closed;
    bool filePrinter = false;
    std::string destination;
    std::string directory;
    std::vector<std::pair<std::string, std::string>> options;

    int resolution = kFilePrinterResolution;
    QRect paper; // device units, origin at the paper's corner
    QRect page;  // the printable rectangle within it
    std::unique_ptr<QPrinter> printer;
    PdfWriter pdf;
    QPointF origin;                               // of the printable area on the paper, in points
    double scale = 72.0 / kFilePrinterResolution; // points per device unit

    printsupport::OutputFile output; // file printers
    std::string spoolPath;           // CUPS: the private PDF
    std::string docName;
    int pagesStarted = 0;
    bool pageOpen = false;
    int documents = 0;

    ABORTPROC abortProc;
    Font stockFont;
    Pen stockPen;
    Font* font = &stockFont;
    Pen* pen = &stockPen;
    int bkMode = OPAQUE;
    QFont qfont;
    // Of qfont on the printer, made once per font: every line of a text job asks.
    std::optional<QFontMetricsF> metrics;
    qreal averageWidth = 0;

    // The selected font's own glyphs, for text that needs no shaping.
    QRawFont raw;
    bool plainFont = false;             // fixed pitch: advances add up without kerning
    std::vector<std::uint32_t> glyphOf; // by character; kUnknownGlyph until looked up
    std::vector<qreal> advanceOf;
    int pdfFont = -1; // the raw font's number in document pdfDocument
    int pdfDocument = 0;
    PdfWriter::TextStyle style;
    // The last text measured or drawn: a line is measured before it is drawn.
    mutable std::string rawText;
    mutable QString decodedText;
    mutable QString plainText;
    mutable bool plainResult = false;
    mutable std::vector<std::uint32_t> glyphs;
    mutable std::vector<double> advances;
    // Scratch of the text being drawn.
    std::vector<std::uint32_t> runGlyphs;
    mutable std::vector<double> xs;
    mutable std::vector<double> ys;

    void RealizeSelectedFont();
    const QFontMetricsF& Metrics() const { return *metrics; }
    const QString& Decode(const std::string& text) const;
    bool PlainGlyphs(const QString& text) const;
    qreal Advance(const QString& text) const;
    void Draw(qreal x, qreal baseline, const QString& text);
    PdfWriter::TextStyle StyleOf(const QRawFont& font) const;
    void DiscardDocument();
};

namespace {

constexpr std::uint32_t kUnknownGlyph = 0xFFFFFFFF;
// Characters below this are cached for the plain path.
constexpr char32_t kPlainLimit = 0x2200;

// Characters that shaping leaves alone in the scripts of the plain path: no controls, no
// combining marks, no joiners or direction marks, no soft hyphen.
bool IsPlainChar(char16_t c) {
    if (c >= 0x20 && c < 0x7F)
        return true;
    if (c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0xAD)
        return false;
    if (c < 0x300)
        return true;
    return (c >= 0x2010 && c <= 0x2027) || (c >= 0x2030 && c <= 0x205E) ||
           (c >= 0x20A0 && c <= 0x20CF) || (c >= 0x2100 && c < kPlainLimit);
}

} // namespace

PdfWriter::TextStyle PrinterDC::Impl::StyleOf(const QRawFont& font) const {
    PdfWriter::TextStyle s;
    s.size = qfont.pixelSize() * scale;
    if (font.pixelSize() > 0)
        s.size = font.pixelSize() * scale;
    const int stretch = qfont.stretch();
    s.stretch = stretch > 0 ? stretch : 100;
    // What Qt draws by emboldening or slanting a face that lacks the weight or style.
    s.fakeBold = qfont.weight() >= QFont::DemiBold && font.weight() < QFont::DemiBold;
    s.fakeItalic = qfont.italic() && font.style() == QFont::StyleNormal;
    return s;
}

// The glyphs and their advances when the text can take the plain path; FALSE otherwise.
bool PrinterDC::Impl::PlainGlyphs(const QString& text) const {
    if (!plainFont)
        return false;
    if (text == plainText)
        return plainResult;
    auto& self = const_cast<Impl&>(*this);
    plainText = text;
    plainResult = false;
    const auto n = static_cast<std::size_t>(text.size());
    glyphs.resize(n);
    advances.resize(n);
    const auto* chars = reinterpret_cast<const char16_t*>(text.constData());
    for (std::size_t i = 0; i < n; ++i) {
        const char16_t c = chars[i];
        if (!IsPlainChar(c))
            return false;
        std::uint32_t glyph = glyphOf[c];
        if (glyph == kUnknownGlyph) {
            const QList<quint32> g = raw.glyphIndexesForString(QString(QChar(c)));
            glyph = g.size() == 1 ? g[0] : 0;
            self.glyphOf[c] = glyph;
            if (glyph != 0)
                self.advanceOf[c] = raw.advancesForGlyphIndexes(g).value(0).x();
        }
        if (glyph == 0) // the font lacks it: Qt falls back to another font
            return false;
        glyphs[i] = glyph;
        advances[i] = advanceOf[c];
    }
    plainResult = true;
    return true;
}

const QString& PrinterDC::Impl::Decode(const std::string& text) const {
    if (text != rawText || decodedText.isNull()) {
        rawText = text;
        // ASCII reads the same in both encodings, and most lines are ASCII.
        const bool ascii = std::all_of(text.begin(), text.end(),
                                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        decodedText = ascii ? QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()))
                            : DecodeText(text);
    }
    return decodedText;
}

qreal PrinterDC::Impl::Advance(const QString& text) const {
    if (!PlainGlyphs(text))
        return metrics->horizontalAdvance(text);
    qreal sum = 0;
    for (const double a : advances)
        sum += a;
    return sum;
}

// Text with its baseline at baseline, from x (device units).
void PrinterDC::Impl::Draw(qreal x, qreal baseline, const QString& text) {
    const double top = origin.y() + baseline * scale;
    qreal width = 0;
    if (PlainGlyphs(text)) {
        if (pdfDocument != documents) {
            pdfFont = pdf.FontId(raw);
            pdfDocument = documents;
        }
        qreal pen = x;
        const std::size_t n = glyphs.size();
        xs.resize(n);
        const double left = origin.x();
        for (std::size_t i = 0; i < n; ++i) {
            xs[i] = left + pen * scale;
            pen += advances[i];
        }
        pdf.DrawLine(pdfFont, style, glyphs.data(),
                     reinterpret_cast<const char16_t*>(text.constData()), xs.data(), top,
                     static_cast<int>(n));
        width = pen - x;
    } else {
        QTextLayout layout(text, qfont, printer.get());
        QTextOption option;
        option.setWrapMode(QTextOption::NoWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        layout.endLayout();
        if (!line.isValid())
            return;
        width = line.naturalTextWidth();
        // The characters, and their composed forms: shaping may draw a letter and its mark
        // as the one glyph of the composed letter.
        QList<uint> chars = text.toUcs4();
        const QString composed = text.normalized(QString::NormalizationForm_C);
        if (composed != text)
            chars += composed.toUcs4();
        for (const QGlyphRun& run : layout.glyphRuns()) {
            const QRawFont font = run.rawFont();
            const int id = pdf.FontId(font);
            const QList<quint32> indexes = run.glyphIndexes();
            const QList<QPointF> positions = run.positions();
            runGlyphs.assign(indexes.begin(), indexes.end());
            xs.clear();
            ys.clear();
            for (const QPointF& p : positions) {
                xs.push_back(origin.x() + (x + p.x()) * scale);
                ys.push_back(top + (p.y() - line.ascent()) * scale);
            }
            // What the glyphs stand for, as far as the font's own table tells.
            for (const uint code : chars) {
                const QList<quint32> g = font.glyphIndexesForString(
                    QString::fromUcs4(reinterpret_cast<const char32_t*>(&code), 1));
                if (g.size() == 1 && g[0] != 0 && !pdf.HasMapping(id, g[0]))
                    pdf.MapGlyph(id, g[0], code);
            }
            pdf.DrawGlyphs(id, StyleOf(font), runGlyphs.data(), xs.data(), ys.data(),
                           static_cast<int>(runGlyphs.size()));
        }
    }
    // Underline and strike-out as Qt draws them: bars of the font's line width.
    const QFontMetricsF& m = *metrics;
    const double thickness = std::max<qreal>(m.lineWidth(), 1) * scale;
    const double left = origin.x() + x * scale;
    if (qfont.underline())
        pdf.FillRect(left, top + m.underlinePos() * scale - thickness / 2, width * scale,
                     thickness);
    if (qfont.strikeOut())
        pdf.FillRect(left, top - m.strikeOutPos() * scale - thickness / 2, width * scale,
                     thickness);
}

void PrinterDC::Impl::RealizeSelectedFont() {
    LOGFONT lf{};
    if (!font->GetLogFont(&lf))
        stockFont.GetLogFont(&lf);
    qfont = RealizeFont(lf, printer.get(), resolution);
    metrics.emplace(qfont, printer.get());
    averageWidth = AverageWidth(*metrics);
    raw = QRawFont::fromFont(qfont);
    plainFont = raw.isValid() && IsFixedPitch(*metrics);
    glyphOf.assign(kPlainLimit, kUnknownGlyph);
    plainText = QString();
    plainResult = false;
    advanceOf.assign(kPlainLimit, 0);
    pdfDocument = 0;
    style = StyleOf(raw);
}

void PrinterDC::Impl::DiscardDocument() {
    pdf.Abandon();
    pageOpen = false;
    output.Discard();
    if (!spoolPath.empty())
        ::unlink(spoolPath.c_str());
    spoolPath.clear();
}

PrinterDC::PrinterDC() : d_(std::make_unique<Impl>()) {}

PrinterDC::~PrinterDC() {
    DeleteDC();
}

BOOL PrinterDC::CreateDC(const std::string& driver, const std::string& device,
                         const std::string& port, const std::string* devMode) {
    DeleteDC();
    Impl& d = *d_;
    DevMode dm;
    const bool haveMode = devMode && DecodeDevMode(*devMode, dm);

    // The printer and its paper.
    QPageSize paper(QLocale::system().measurementSystem() == QLocale::MetricSystem
                        ? QPageSize::A4
                        : QPageSize::Letter);
    QMarginsF margins;
    int resolution = kFilePrinterResolution;
    if (SamePrinterName(driver, kPdfDriver)) {
        struct stat st {};
        if (::stat(port.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
            ::access(port.c_str(), W_OK | X_OK) != 0) {
            qWarning("Printer %s: port %s is no writable directory", device.c_str(), port.c_str());
            return FALSE;
        }
        d.filePrinter = true;
        d.directory = port;
    } else if (SamePrinterName(driver, kCupsDriver)) {
        // Asked first with a bounded connection: Qt's own lookup has no time limit.
        if (!IsCupsSchedulerAnswering()) {
            qWarning("Printer %s: the CUPS scheduler does not answer", device.c_str());
            return FALSE;
        }
        const QPrinterInfo info = QPrinterInfo::printerInfo(QString::fromStdString(device));
        if (info.isNull()) {
            qWarning("Printer %s is not a CUPS destination", device.c_str());
            return FALSE;
        }
        // Qt's CUPS support knows the destination's paper, margins and resolution.
        QPrinter probe(info, QPrinter::HighResolution);
        if (info.defaultPageSize().isValid())
            paper = info.defaultPageSize();
        if (haveMode && PaperOf(dm))
            paper = *PaperOf(dm);
        probe.setPageSize(paper);
        margins = probe.pageLayout().margins(QPageLayout::Millimeter);
        resolution = probe.resolution() > 0 ? probe.resolution() : kMaxResolution;
        d.destination = device;
        d.options.emplace_back("media", paper.key().toStdString());
    } else {
        qWarning("Printer %s: unknown driver %s", device.c_str(), driver.c_str());
        return FALSE;
    }

    // The settings of the DEVMODE.
    auto orientation = QPageLayout::Portrait;
    if (haveMode) {
        if (PaperOf(dm))
            paper = *PaperOf(dm);
        if ((dm.dmFields & DM_ORIENTATION) && dm.dmOrientation == DMORIENT_LANDSCAPE)
            orientation = QPageLayout::Landscape;
        if ((dm.dmFields & DM_PRINTQUALITY) && dm.dmPrintQuality > 0)
            resolution = dm.dmPrintQuality;
        for (const auto& option : dm.options)
            d.options.push_back(option);
        if ((dm.dmFields & DM_COPIES) && dm.dmCopies > 0)
            d.options.emplace_back("copies", std::to_string(dm.dmCopies));
        if (dm.dmFields & DM_COLOR)
            d.options.emplace_back("print-color-mode",
                                   dm.dmColor == DMCOLOR_COLOR ? "color" : "monochrome");
        if (dm.dmFields & DM_DUPLEX)
            d.options.emplace_back("sides", dm.dmDuplex == DMDUP_VERTICAL ? "two-sided-long-edge"
                                            : dm.dmDuplex == DMDUP_HORIZONTAL
                                                ? "two-sided-short-edge"
                                                : "one-sided");
    }
    d.resolution = std::clamp(resolution, 72, kMaxResolution);

    // The PDF the pages are drawn into.
    d.printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    d.printer->setOutputFormat(QPrinter::PdfFormat);
    d.printer->setResolution(d.resolution);
    d.printer->setCreator("Volen");
    d.printer->setFullPage(false);
    d.printer->setPageLayout(QPageLayout(paper, orientation, margins, QPageLayout::Millimeter));
    d.paper = d.printer->paperRect(QPrinter::DevicePixel).toRect();
    d.page = d.printer->pageRect(QPrinter::DevicePixel).toRect();
    d.origin = d.printer->pageLayout().paintRect(QPageLayout::Point).topLeft();
    d.scale = 72.0 / d.resolution;

    d.stockFont.CreateFontIndirect(StockFontDescription(d.printer.get(), d.resolution));
    d.font = &d.stockFont;
    d.pen = &d.stockPen;
    d.RealizeSelectedFont();
    d.state = Impl::State::Idle;
    return TRUE;
}

BOOL PrinterDC::DeleteDC() {
    Impl& d = *d_;
    if (d.state == Impl::State::Closed)
        return FALSE;
    d.DiscardDocument();
    d.printer.reset();
    d.metrics.reset();
    d.options.clear();
    d.destination.clear();
    d.directory.clear();
    d.filePrinter = false;
    d.abortProc = nullptr;
    d.state = Impl::State::Closed;
    return TRUE;
}

int PrinterDC::GetDeviceCaps(int index) const {
    const Impl& d = *d_;
    if (d.state == Impl::State::Closed)
        return 0;
    switch (index) {
    case LOGPIXELSX:
    case LOGPIXELSY:
        return d.resolution;
    case HORZRES:
        return d.page.width();
    case VERTRES:
        return d.page.height();
    case HORZSIZE:
        return static_cast<int>(std::lround(d.page.width() * 25.4 / d.resolution));
    case VERTSIZE:
        return static_cast<int>(std::lround(d.page.height() * 25.4 / d.resolution));
    default:
        return 0;
    }
}

int PrinterDC::Escape(int escape, int, const void*, void* outData) {
    const Impl& d = *d_;
    if (d.state == Impl::State::Closed || !outData)
        return 0;
    auto* pt = static_cast<POINT*>(outData);
    switch (escape) {
    case GETPHYSPAGESIZE:
        *pt = {d.paper.width(), d.paper.height()};
        return 1;
    case GETPRINTINGOFFSET:
        *pt = {d.page.left() - d.paper.left(), d.page.top() - d.paper.top()};
        return 1;
    default:
        return 0;
    }
}

int PrinterDC::SetAbortProc(ABORTPROC proc) {
    d_->abortProc = std::move(proc);
    return d_->state == Impl::State::Closed ? SP_ERROR : 1;
}

int PrinterDC::StartDoc(const DOCINFO& info) {
    Impl& d = *d_;
    if (d.state == Impl::State::Closed || d.state == Impl::State::InDoc)
        return SP_ERROR;
    d.docName = info.lpszDocName ? info.lpszDocName : "";

    // Where the PDF goes: the file printer's directory, or a private file for CUPS.
    std::string path;
    if (d.filePrinter) {
        if (!d.output.Reserve(d.directory, "pdf")) {
            const int err = errno;
            qWarning("Cannot create an output file in %s: %s", d.directory.c_str(),
                     std::strerror(err));
            return WriteFailure(err);
        }
        path = d.output.partPath();
    } else {
        std::string templ = QDir::tempPath().toStdString() + "/volen-print-XXXXXX";
        const int fd = ::mkstemp(templ.data());
        if (fd < 0)
            return WriteFailure(errno);
        ::close(fd);
        d.spoolPath = path = templ;
    }
    const QRect paper = d.printer->pageLayout().fullRectPoints();
    if (!d.pdf.Open(path, paper.width(), paper.height(), DecodeText(d.docName),
                    QStringLiteral("Volen"))) {
        qWarning("Cannot start the document on %s: %s", path.c_str(), std::strerror(errno));
        d.DiscardDocument();
        d.state = Impl::State::Idle;
        return SP_ERROR;
    }
    d.pagesStarted = 0;
    d.pageOpen = false;
    d.state = Impl::State::InDoc;
    return ++d.documents;
}

// The page boundary: the abort procedure may end the document.
int PrinterDC::PageBoundary() {
    Impl& d = *d_;
    if (d.abortProc && !d.abortProc(this, 0)) {
        d.DiscardDocument();
        d.state = Impl::State::Aborted;
        return SP_APPABORT;
    }
    return 1;
}

int PrinterDC::StartPage() {
    Impl& d = *d_;
    if (d.state == Impl::State::Aborted)
        return SP_APPABORT;
    if (d.state != Impl::State::InDoc || d.pageOpen)
        return SP_ERROR;
    if (PageBoundary() < 0)
        return SP_APPABORT;
    d.pdf.BeginPage();
    ++d.pagesStarted;
    d.pageOpen = true;
    return 1;
}

int PrinterDC::EndPage() {
    Impl& d = *d_;
    if (d.state == Impl::State::Aborted)
        return SP_APPABORT;
    if (d.state != Impl::State::InDoc || !d.pageOpen)
        return SP_ERROR;
    d.pageOpen = false;
    // The finished page is written out here; errno tells why that failed.
    if (!d.pdf.EndPage())
        return WriteFailure(errno);
    return PageBoundary();
}

int PrinterDC::EndDoc() {
    Impl& d = *d_;
    if (d.state == Impl::State::Aborted)
        return SP_APPABORT;
    if (d.state != Impl::State::InDoc)
        return SP_ERROR;
    d.state = Impl::State::Idle;
    errno = 0;
    // A page still open is part of the document.
    bool drawn = !d.pageOpen || d.pdf.EndPage();
    drawn = d.pdf.Close() && drawn;
    const int endErr = errno;
    d.pageOpen = false;
    if (!drawn) {
        d.DiscardDocument();
        return WriteFailure(endErr);
    }
    if (d.pagesStarted == 0) { // nothing was printed: no job
        d.DiscardDocument();
        return 1;
    }
    if (d.filePrinter) {
        if (!d.output.Commit()) {
            const int err = errno;
            qWarning("Cannot finish the output file in %s: %s", d.directory.c_str(),
                     std::strerror(err));
            d.DiscardDocument();
            return WriteFailure(err);
        }
        return 1;
    }

    // Hand the PDF to CUPS with the settings' options.
    cups_option_t* options = nullptr;
    int count = 0;
    for (const auto& [name, value] : d.options)
        count = cupsAddOption(name.c_str(), value.c_str(), count, &options);
    const auto http = printsupport::Connect();
    const int job =
        http ? SubmitPdf(http.get(), d.destination, d.spoolPath, d.docName, count, options) : 0;
    cupsFreeOptions(count, options);
    d.DiscardDocument();
    if (job <= 0) {
        qWarning("CUPS refused the document for %s: %s", d.destination.c_str(),
                 cupsLastErrorString());
        return SP_ERROR;
    }
    WatchSpoolerJob(job);
    return 1;
}

int PrinterDC::AbortDoc() {
    Impl& d = *d_;
    if (d.state == Impl::State::Aborted) {
        d.state = Impl::State::Idle;
        return 1;
    }
    if (d.state != Impl::State::InDoc)
        return SP_ERROR;
    d.DiscardDocument();
    d.state = Impl::State::Idle;
    return 1;
}

// Text from the top of its cell; tabs advance to the next stop. Draws only when asked.
SIZE PrinterDC::DrawText(int x, int y, const std::string& text, int nTabPositions,
                         const int* tabStops, int tabOrigin, bool draw) const {
    Impl& d = *d_; // drawing changes the document; measuring changes only caches
    const QFontMetricsF& m = d.Metrics();
    const qreal tabWidth =
        nTabPositions == 1 && tabStops && tabStops[0] > 0 ? tabStops[0] : 8 * d.averageWidth;
    // The line is decoded whole, so that one choice of UTF-8 or Windows-1252 holds for it.
    const QString decoded = d.Decode(text);
    qreal pos = x;
    qsizetype start = 0;
    for (;;) {
        const qsizetype tab = decoded.indexOf(QLatin1Char('\t'), start);
        const QString piece = decoded.mid(start, tab < 0 ? -1 : tab - start);
        if (draw && !piece.isEmpty())
            d.Draw(pos, y + m.ascent(), piece);
        pos += d.Advance(piece);
        if (tab < 0)
            break;
        start = tab + 1;
        if (nTabPositions > 1 && tabStops) {
            const qreal before = pos;
            for (int i = 0; i < nTabPositions && pos == before; ++i)
                if (tabOrigin + tabStops[i] > before)
                    pos = tabOrigin + tabStops[i];
            if (pos == before)
                pos += d.averageWidth;
        } else if (tabWidth > 0) {
            // A position on a stop moves on to the next one (sums of advances may come out a
            // hair short of the stop they land on).
            pos = tabOrigin + (std::floor((pos - tabOrigin + 0.01) / tabWidth) + 1) * tabWidth;
        }
    }
    return {static_cast<int>(std::lround(pos - x)),
            static_cast<int>(std::lround(m.ascent()) + std::lround(m.descent()))};
}

BOOL PrinterDC::TextOut(int x, int y, const std::string& text) {
    if (d_->state != Impl::State::InDoc || !d_->pageOpen)
        return FALSE;
    d_->Draw(x, y + d_->Metrics().ascent(), d_->Decode(text));
    return TRUE;
}

SIZE PrinterDC::TabbedTextOut(int x, int y, const std::string& text, int nTabPositions,
                              const int* tabStops, int tabOrigin) {
    if (d_->state != Impl::State::InDoc || !d_->pageOpen)
        return {};
    return DrawText(x, y, text, nTabPositions, tabStops, tabOrigin, true);
}

SIZE PrinterDC::GetTextExtent(const std::string& text) const {
    if (d_->state == Impl::State::Closed)
        return {};
    const QFontMetricsF& m = d_->Metrics();
    return {static_cast<int>(std::lround(d_->Advance(d_->Decode(text)))),
            static_cast<int>(std::lround(m.ascent()) + std::lround(m.descent()))};
}

SIZE PrinterDC::GetTabbedTextExtent(const std::string& text, int nTabPositions,
                                    const int* tabStops) const {
    if (d_->state == Impl::State::Closed)
        return {};
    return DrawText(0, 0, text, nTabPositions, tabStops, 0, false);
}

BOOL PrinterDC::GetTextMetrics(TEXTMETRIC* tm) const {
    const Impl& d = *d_;
    if (d.state == Impl::State::Closed || !tm)
        return FALSE;
    LOGFONT lf{};
    if (!d.font->GetLogFont(&lf))
        d.stockFont.GetLogFont(&lf);
    const QFontMetricsF& m = d.Metrics();
    *tm = TEXTMETRIC{};
    tm->tmAscent = static_cast<int>(std::lround(m.ascent()));
    tm->tmDescent = static_cast<int>(std::lround(m.descent()));
    tm->tmHeight = tm->tmAscent + tm->tmDescent;
    tm->tmInternalLeading = std::max(0, tm->tmHeight - d.qfont.pixelSize());
    tm->tmExternalLeading = std::max(0, static_cast<int>(std::lround(m.leading())));
    tm->tmAveCharWidth = static_cast<int>(std::lround(d.averageWidth));
    tm->tmMaxCharWidth = static_cast<int>(std::lround(m.maxWidth()));
    tm->tmWeight = lf.lfWeight ? lf.lfWeight : FW_NORMAL;
    tm->tmItalic = lf.lfItalic;
    tm->tmUnderlined = lf.lfUnderline;
    tm->tmStruckOut = lf.lfStrikeOut;
    const bool fixed = IsFixedPitch(m);
    tm->tmPitchAndFamily =
        static_cast<BYTE>((lf.lfPitchAndFamily & 0xF0) | (fixed ? 0 : TMPF_FIXED_PITCH));
    tm->tmCharSet = lf.lfCharSet;
    return TRUE;
}

Font* PrinterDC::SelectObject(Font* font) {
    Impl& d = *d_;
    Font* previous = d.font;
    d.font = font ? font : &d.stockFont;
    if (d.state != Impl::State::Closed)
        d.RealizeSelectedFont();
    return previous;
}

Pen* PrinterDC::SelectObject(Pen* pen) {
    Pen* previous = d_->pen;
    d_->pen = pen ? pen : &d_->stockPen;
    return previous;
}

Font* PrinterDC::SelectStockObject(int index) {
    return index == DEVICE_DEFAULT_FONT ? SelectObject(&d_->stockFont) : nullptr;
}

int PrinterDC::SetBkMode(int mode) {
    const int previous = d_->bkMode;
    if (mode == TRANSPARENT || mode == OPAQUE)
        d_->bkMode = mode;
    return previous;
}

BOOL PrinterDC::Rectangle(int left, int top, int right, int bottom) {
    Impl& d = *d_;
    if (d.state != Impl::State::InDoc || !d.pageOpen)
        return FALSE;
    // The outline on the rectangle's edges, as a pen of its width draws it.
    const COLORREF c = d.pen->color();
    const std::uint32_t rgb = (c & 0xFF) << 16 | (c & 0xFF00) | ((c >> 16) & 0xFF);
    d.pdf.StrokeRect(d.origin.x() + left * d.scale, d.origin.y() + top * d.scale,
                     (right - left) * d.scale, (bottom - top) * d.scale, d.pen->width() * d.scale,
                     rgb);
    return TRUE;
}

bool PrinterDC::IsFilePrinter() const {
    return d_->filePrinter;
}
const std::string& PrinterDC::Destination() const {
    return d_->destination;
}
const std::string& PrinterDC::Directory() const {
    return d_->directory;
}
const std::vector<std::pair<std::string, std::string>>& PrinterDC::JobOptions() const {
    return d_->options;
}

// ---------------------------------------------------------------- helpers

int MulDiv(int a, int b, int c) {
    if (c == 0)
        return -1;
    const long long p = static_cast<long long>(a) * b;
    const long long half = std::llabs(static_cast<long long>(c)) / 2;
    const long long q =
        ((p < 0) != (c < 0)) ? (p - (c < 0 ? -half : half)) / c : (p + (c < 0 ? -half : half)) / c;
    if (q > 0x7FFFFFFFLL || q < -0x80000000LL)
        return -1;
    return static_cast<int>(q);
}

int GetScreenLogPixels(int index) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return 96;
    const qreal dpi =
        index == LOGPIXELSX ? screen->logicalDotsPerInchX() : screen->logicalDotsPerInchY();
    return dpi > 0 ? static_cast<int>(std::lround(dpi)) : 96;
}

} // namespace platform
