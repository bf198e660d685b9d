// Printer device contexts: documents, pages, text and fonts on a printer.
//
// Stands in for CreateDC, DeleteDC, StartDoc, StartPage, EndPage, EndDoc, AbortDoc,
// SetAbortProc, GetDeviceCaps, Escape (GETPHYSPAGESIZE, GETPRINTINGOFFSET), TextOut,
// TabbedTextOut, GetTextExtent, GetTabbedTextExtent, GetTextMetrics, SetBkMode, Rectangle,
// CreateFontIndirect, CreatePen, SelectObject and SelectStockObject(DEVICE_DEFAULT_FONT).
// Built on: QPrinter (Qt's CUPS support gives a destination's paper, margins and
// resolution), Qt's fonts and text layout, a PDF writer of our own (pdfwriter.h), libcups
// and fontconfig.
// Differences:
// - a CUPS destination's document is drawn into a private PDF file and handed to CUPS by
//   EndDoc with the DEVMODE's options, so AbortDoc prints nothing and the job id is known
//   to the spooler status watch; a file printer's document becomes "job<n>.pdf" in its
//   port directory, appearing only once it is complete;
// - device units are the printer's dots at its resolution, at most 600 dpi (300 dpi for a
//   file printer unless the DEVMODE asks for another), so a page fits 16-bit fields;
//   coordinates start at the printable origin;
// - text bytes are UTF-8 when the whole string is valid UTF-8, else Windows-1252 (see
//   textcodec.h); the text layout counts columns the same way;
// - "System" (and an empty face name) is the default fixed-pitch face; faces the machine
//   lacks fall back through fontconfig; a character no installed face has (or any, with no
//   font installed at all) prints as an empty box;
// - the abort procedure runs at every page boundary; FALSE from it aborts the document
//   and the page call returns SP_APPABORT;
// - Rectangle draws the outline only (there are no brushes); the background mode is kept
//   but text never paints a background.
#pragma once

#include "platform/wintypes.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QFont;

namespace platform {

struct POINT {
    int x = 0;
    int y = 0;
};

struct SIZE {
    int cx = 0;
    int cy = 0;
};

using COLORREF = DWORD;
inline constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) {
    return r | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}

// The Windows 3.1 logical font, 50 bytes.
struct LOGFONT {
    std::int16_t lfHeight = 0; // > 0 cell height, < 0 character height, 0 default
    std::int16_t lfWidth = 0;  // average character width, 0 for the face's own
    std::int16_t lfEscapement = 0;
    std::int16_t lfOrientation = 0;
    std::int16_t lfWeight = 0; // 0 or 400 normal, 700 bold
    BYTE lfItalic = 0;
    BYTE lfUnderline = 0;
    BYTE lfStrikeOut = 0;
    BYTE lfCharSet = 0;
    BYTE lfOutPrecision = 0;
    BYTE lfClipPrecision = 0;
    BYTE lfQuality = 0;
    BYTE lfPitchAndFamily = 0;
    char lfFaceName[32] = {};
};
static_assert(sizeof(LOGFONT) == 50);

struct TEXTMETRIC {
    int tmHeight = 0;
    int tmAscent = 0;
    int tmDescent = 0;
    int tmInternalLeading = 0;
    int tmExternalLeading = 0;
    int tmAveCharWidth = 0;
    int tmMaxCharWidth = 0;
    int tmWeight = 0;
    BYTE tmItalic = 0;
    BYTE tmUnderlined = 0;
    BYTE tmStruckOut = 0;
    BYTE tmPitchAndFamily = 0; // TMPF_FIXED_PITCH set means a variable pitch, as on Windows
    BYTE tmCharSet = 0;
};

struct DOCINFO {
    int cbSize = 10;
    const char* lpszDocName = nullptr;
    const char* lpszOutput = nullptr; // not used: output goes where the printer sends it
};

inline constexpr int HORZSIZE = 4;
inline constexpr int VERTSIZE = 6;
inline constexpr int HORZRES = 8;
inline constexpr int VERTRES = 10;
inline constexpr int LOGPIXELSX = 88;
inline constexpr int LOGPIXELSY = 90;

inline constexpr int GETPHYSPAGESIZE = 12;
inline constexpr int GETPRINTINGOFFSET = 13;

inline constexpr int TRANSPARENT = 1;
inline constexpr int OPAQUE = 2;
inline constexpr int DEVICE_DEFAULT_FONT = 14;
inline constexpr int PS_SOLID = 0;

inline constexpr int FW_NORMAL = 400;
inline constexpr int FW_BOLD = 700;
inline constexpr BYTE FIXED_PITCH = 0x01;
inline constexpr BYTE VARIABLE_PITCH = 0x02;
inline constexpr BYTE FF_ROMAN = 0x10;
inline constexpr BYTE FF_SWISS = 0x20;
inline constexpr BYTE FF_MODERN = 0x30;
inline constexpr BYTE FF_SCRIPT = 0x40;
inline constexpr BYTE FF_DECORATIVE = 0x50;
inline constexpr BYTE TMPF_FIXED_PITCH = 0x01;

// Results of the page, document and spooler calls.
inline constexpr int SP_ERROR = -1;
inline constexpr int SP_APPABORT = -2;
inline constexpr int SP_USERABORT = -3;
inline constexpr int SP_OUTOFDISK = -4;
inline constexpr int SP_OUTOFMEMORY = -5;

// A logical font (CreateFontIndirect); selected into a device context it is realised at
// that printer's resolution.
class Font {
public:
    BOOL CreateFontIndirect(const LOGFONT& lf);
    BOOL DeleteObject();
    // Copies the description; FALSE when the font was not created.
    BOOL GetLogFont(LOGFONT* lf) const;
    bool IsCreated() const { return created_; }

private:
    LOGFONT lf_{};
    bool created_ = false;
};

class Pen {
public:
    BOOL CreatePen(int style, int width, COLORREF color);
    BOOL DeleteObject();
    int width() const { return width_; }
    COLORREF color() const { return color_; }

private:
    int width_ = 1;
    COLORREF color_ = 0;
};

class PrinterDC;
using HDC = PrinterDC*;
// The abort procedure: called with the device context and 0; FALSE aborts the document.
using ABORTPROC = std::function<BOOL(HDC, int)>;

class PrinterDC {
public:
    PrinterDC();
    ~PrinterDC();
    PrinterDC(const PrinterDC&) = delete;
    PrinterDC& operator=(const PrinterDC&) = delete;

    // Opens the printer: driver "CUPS" with a CUPS destination as device, or "PDF" with a
    // writable directory as port. devMode (may be null or empty) is a DEVMODE block whose
    // settings apply. FALSE when the printer cannot be used.
    BOOL CreateDC(const std::string& driver, const std::string& device, const std::string& port,
                  const std::string* devMode);
    // Aborts an open document and closes the printer.
    BOOL DeleteDC();
    HDC GetSafeHdc() { return this; }

    int GetDeviceCaps(int index) const;
    // GETPHYSPAGESIZE and GETPRINTINGOFFSET fill a POINT: positive on success, 0 for an
    // escape that is not supported.
    int Escape(int escape, int inCount, const void* inData, void* outData);

    int SetAbortProc(ABORTPROC proc);
    // A positive job number, or SP_ERROR.
    int StartDoc(const DOCINFO& info);
    int StartPage();
    int EndPage();
    int EndDoc();
    int AbortDoc();

    BOOL TextOut(int x, int y, const std::string& text);
    // Tab stops: none given, one every 8 average character widths; one given, every that
    // many units; more, at those positions; all counted from tabOrigin. Returns the extent.
    SIZE TabbedTextOut(int x, int y, const std::string& text, int nTabPositions,
                       const int* tabStops, int tabOrigin);
    SIZE GetTextExtent(const std::string& text) const;
    SIZE GetTabbedTextExtent(const std::string& text, int nTabPositions, const int* tabStops) const;
    BOOL GetTextMetrics(TEXTMETRIC* tm) const;

    // Selecting returns the object it replaces; the device's own default font at first.
    Font* SelectObject(Font* font);
    Pen* SelectObject(Pen* pen);
    Font* SelectStockObject(int index);
    int SetBkMode(int mode);
    BOOL Rectangle(int left, int top, int right, int bottom);

    // For the spooler: where raw jobs of this printer go.
    bool IsFilePrinter() const;
    const std::string& Destination() const; // CUPS destination name
    const std::string& Directory() const;   // file printer directory
    // The CUPS options of the DEVMODE, as "name", "value" pairs.
    const std::vector<std::pair<std::string, std::string>>& JobOptions() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d_;

    SIZE DrawText(int x, int y, const std::string& text, int nTabPositions, const int* tabStops,
                  int tabOrigin, bool draw) const;
    int PageBoundary();
};

// Windows' MulDiv: a * b / c rounded, in 64 bits; -1 when c is 0 or it overflows 32 bits.
int MulDiv(int a, int b, int c);

// The screen's resolution (LOGPIXELSX/Y of a screen device context); 96 without a screen.
int GetScreenLogPixels(int index);

} // namespace platform
