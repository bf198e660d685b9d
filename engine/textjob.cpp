// Text job set-up: the text area, flags, font, line height and lines per page of a job.
#include "common/inifile.h"
#include "common/msgstring.h"
#include "common/stringtable.h"
#include "engine/outputpaths.h"
#include "engine/printjobstate.h"
#include "engine/textsettings.h"
#include "server/mainframe.h"
#include "server/queuehelpers.h"
#include "server/queuemgr.h"
#include "server/stringids.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

using namespace queuehelpers;

namespace {

// Prepares the job record and the printer device context for a text job. PrepareTextJob copies the
// queue's settings into the record, selects a text font if one applies, shrinks it to the line
// width, and then derives line height and lines per page from the font's metrics. The order
// matters: metrics are valid only for the font selected at that moment, so they are read after the
// width step and again when the lines per inch step replaces the font.
constexpr const char* kSettings = "Settings";

std::int16_t Clamp16(long long v);
void LoadTextSettings(const std::string& queueIniPath, platform::PrinterDC& dc, CIniFile& jobIni,
                      CMsgString* detail);
void ReplaceTextFont(CPrintJobState& s, platform::PrinterDC& dc, platform::Font* previous);
void ScaleToLineWidth(CPrintJobState& s, platform::PrinterDC& dc, platform::Font* previous);
void DescribeFont(const CPrintJobState& s, const platform::TEXTMETRIC& tm, int logY,
                  CMsgString& text);
int LinesThatFit(const CPrintJobState& s);

// Limits instead of wrapping: 40000 becomes 32767, where a plain cast would turn it negative, and
// the sign of a font height changes its meaning (cell height or character height).
std::int16_t Clamp16(long long v) {
    return static_cast<std::int16_t>(std::clamp<long long>(v, -32768, 32767));
}

// Steps 1-3: the queue's settings, read through the settings record.
void LoadTextSettings(const std::string& queueIniPath, platform::PrinterDC& dc, CIniFile& jobIni,
                      CMsgString* detail) {
    CPrintJobState& s = GetPrintJobState();
    CTextSettings setup;
    setup.ReadSettings(queueIniPath);
    if (setup.m_NoBanner)
        s.m_bannerPage = FALSE;
    if (detail)
        detail->AppendFormatId(IDS_DETAIL_BANNER,
                               LoadString(s.m_bannerPage ? IDS_ON : IDS_OFF).c_str());

    std::int16_t height = 0;
    std::int16_t width = 0;
    setup.ComputePrintMargins(dc, height, width);
    s.m_top = static_cast<int>(setup.m_Top);
    s.m_left = static_cast<int>(setup.m_Left);
    s.m_printableHeight = height;
    s.m_printableWidth = width;

    // The queue's setting; a data file of print letter 'f' strips as well (PrintLine).
    s.m_ctrlStrip = setup.m_CtrlStrip;
    s.m_lineWrap = setup.m_LineWrap;
    if (detail && s.m_lineWrap)
        detail->AppendFormatId(IDS_DETAIL_LINE_WRAP);
    s.m_crOvr = setup.m_CrOvr;
    s.m_lineWidth = jobIni.GetInt(kSettings, "Width", setup.m_UseLineWidth ? setup.m_LineWidth : 0);
    if (detail && s.m_lineWidth > 0)
        detail->AppendFormatId(IDS_DETAIL_LINE_WIDTH, s.m_lineWidth);
    s.m_pageHeight = setup.m_UsePageHeight ? setup.m_PageHeight : 0;
    s.m_suppressBlankPage = setup.m_SuppressBlankPage;
    s.m_scaleFont = setup.m_ScaleFont;
    s.m_ejectPending = FALSE;
}

// Makes the text font again from the font description, previous selected meanwhile.
void ReplaceTextFont(CPrintJobState& s, platform::PrinterDC& dc, platform::Font* previous) {
    // GDI does not delete a font that is selected, so the previous one goes in first. The same
    // Font object is filled again, so m_textFont must already exist and its pointer stays valid.
    dc.SelectObject(previous);
    s.m_textFont->DeleteObject();
    s.m_textFont->CreateFontIndirect(s.m_fontDesc);
    dc.SelectObject(s.m_textFont.get());
}

// Step 6: a font too wide for line width columns in the text area is made smaller.
void ScaleToLineWidth(CPrintJobState& s, platform::PrinterDC& dc, platform::Font* previous) {
    const int columns = s.m_lineWidth;
    // The sample line is one fifth capitals: 80 columns measure as 16 "N" and 64 "n". The text
    // font must be selected, since the device context measures with its current font.
    const auto capitals = static_cast<std::size_t>(columns / 5);
    const std::string test =
        std::string(capitals, 'N') + std::string(static_cast<std::size_t>(columns) - capitals, 'n');
    const int measured = dc.GetTextExtent(test).cx;
    // A text area of no width leaves nothing to fit the font to.
    if (measured <= 0 || s.m_printableWidth <= 0 || measured <= s.m_printableWidth)
        return;
    // A sample 6400 units wide in an area of 4800 gives 0.75, so a height of -100 becomes -75. A
    // width of 0 stays 0.
    const float factor = static_cast<float>(s.m_printableWidth) / static_cast<float>(measured);
    const int oldHeight = s.m_fontDesc.lfHeight;
    const int oldWidth = s.m_fontDesc.lfWidth;
    int newHeight = static_cast<int>(static_cast<float>(oldHeight) * factor);
    if (newHeight == 0 && oldHeight != 0) // 0 would mean the default size
        newHeight = oldHeight < 0 ? -1 : 1;
    const int newWidth = static_cast<int>(static_cast<float>(oldWidth) * factor);
    // A positive height that would lose a single unit, such as 50 to 49, does not cause a new
    // font; 50 to 48 does.
    if (std::abs(oldHeight) > std::abs(newHeight + 1) ||
        std::abs(oldWidth) > std::abs(newWidth + 1)) {
        s.m_fontDesc.lfHeight = Clamp16(newHeight);
        s.m_fontDesc.lfWidth = Clamp16(newWidth);
        ReplaceTextFont(s, dc, previous);
    }
}

// Step 7: ", font <face> <points>" and the font's attributes.
void DescribeFont(const CPrintJobState& s, const platform::TEXTMETRIC& tm, int logY,
                  CMsgString& text) {
    // The length is bounded by the array, so a name that fills it without a terminator is not read
    // past its end.
    const std::string face(s.m_fontDesc.lfFaceName,
                           strnlen(s.m_fontDesc.lfFaceName, sizeof s.m_fontDesc.lfFaceName));
    // Internal leading is taken off because point sizes leave it out: height 117 with leading 17
    // at 600 dots per inch is 100 * 72 / 600 = 12 points.
    const int points =
        logY > 0 ? static_cast<int>((tm.tmHeight - tm.tmInternalLeading) * 72.0 / logY + 0.5) : 0;
    text.AppendFormatId(IDS_DETAIL_FONT, face.c_str(), points);
    // These come from the metrics, so they describe the font the device really selected, while the
    // face is the name asked for.
    const std::pair<bool, UINT> attributes[] = {{tm.tmWeight >= 600, IDS_FONT_BOLD},
                                                {tm.tmItalic != 0, IDS_FONT_ITALIC},
                                                {tm.tmUnderlined != 0, IDS_FONT_UNDERLINE},
                                                {tm.tmStruckOut != 0, IDS_FONT_STRIKEOUT}};
    for (const auto& [on, id] : attributes) {
        if (on)
            text += " " + LoadString(id);
    }
}

// The lines of the lines-per-inch pitch that lie wholly in the text area: the pitch is
// not a whole number of device units, so a line's place is rounded down from its exact
// one, as PrintLine places it, and the last line must end above the bottom margin.
int LinesThatFit(const CPrintJobState& s) {
    const auto fits = [&](int n) {
        const auto offset = static_cast<int>(s.m_inchesPerLine * (n - 1) * s.m_pixelsPerInch);
        return offset + s.m_lineHeight <= s.m_printableHeight;
    };
    const double pitch = s.m_inchesPerLine * s.m_pixelsPerInch;
    int n = std::max(0, static_cast<int>((s.m_printableHeight - s.m_lineHeight) / pitch) + 1);
    while (n > 0 && !fits(n))
        --n;
    while (fits(n + 1))
        ++n;
    return n;
}

} // namespace

platform::Font* PrepareTextJob(CQueueMgr& /*queueMgr*/, const std::string& /*queue*/,
                               const std::string& queueIniPath, CIniFile& jobIni,
                               platform::PrinterDC& dc) {
    CPrintJobState& s = GetPrintJobState();
    CMsgString text;
    CMsgString* detail = LogPrintOn() && LogPrintHiOn() ? &text : nullptr;

    // 1-3. Settings.
    LoadTextSettings(queueIniPath, dc, jobIni, detail);

    // 4-5. The text font: the queue's, scaled from the screen to the printer; else the
    // device's own, when lines per inch need a font to shrink.
    const CIniFile queueIni(queueIniPath);
    const int logX = dc.GetDeviceCaps(platform::LOGPIXELSX);
    const int logY = dc.GetDeviceCaps(platform::LOGPIXELSY);
    s.m_textFont.reset();
    s.m_boldFont.reset();
    s.m_useLinesPerInch = queueIni.GetBool(kSettings, "UseLinesPerInch", FALSE);
    platform::Font* previous = nullptr;
    const auto selectTextFont = [&] {
        s.m_textFont = std::make_unique<platform::Font>();
        s.m_textFont->CreateFontIndirect(s.m_fontDesc);
        previous = dc.SelectObject(s.m_textFont.get());
    };
    if (ReadQueueFont(queueIniPath, s.m_fontDesc)) {
        const auto scale = [](int value, int printer, int screen) {
            const int v = platform::MulDiv(value, printer, screen);
            return Clamp16(v == -1 && value != 0 && screen != 0 ? value : v);
        };
        s.m_fontDesc.lfHeight =
            scale(s.m_fontDesc.lfHeight, logY, platform::GetScreenLogPixels(platform::LOGPIXELSY));
        s.m_fontDesc.lfWidth =
            scale(s.m_fontDesc.lfWidth, logX, platform::GetScreenLogPixels(platform::LOGPIXELSX));
        selectTextFont();
    } else if (s.m_useLinesPerInch) {
        platform::Font* before = dc.SelectStockObject(platform::DEVICE_DEFAULT_FONT);
        platform::Font* stock = dc.SelectObject(before);
        if (stock && stock->GetLogFont(&s.m_fontDesc) && s.m_fontDesc.lfHeight > 0) {
            selectTextFont();
        } else {
            s.m_fontDesc = platform::LOGFONT{};
            LogId(LOG_WARNING, IDS_NO_DEFAULT_FONT);
            s.m_useLinesPerInch = FALSE;
        }
    } else if (detail) {
        detail->AppendFormatId(IDS_DETAIL_DEFAULT_FONT);
    }

    // 6. Scale to the line width.
    if (s.m_textFont && s.m_scaleFont && s.m_lineWidth >= 5)
        ScaleToLineWidth(s, dc, previous);

    // 7-8. Line height and lines per page of the font.
    platform::TEXTMETRIC tm;
    dc.GetTextMetrics(&tm);
    if (s.m_textFont && detail)
        DescribeFont(s, tm, logY, text);
    s.m_lineHeight = tm.tmHeight + tm.tmExternalLeading;
    if (s.m_lineHeight == 0)
        s.m_lineHeight = 12;
    s.m_linesPerPage = s.m_printableHeight / s.m_lineHeight;
    if (s.m_pageHeight > 0)
        s.m_linesPerPage = std::min(s.m_linesPerPage, s.m_pageHeight);

    // 9. Lines per inch set the pitch; a font taller than the pitch shrinks to it.
    if (s.m_useLinesPerInch) {
        const double lpi = queueIni.GetDouble(kSettings, "LinesPerInch", 6.0);
        if (lpi > 0.01) {
            s.m_inchesPerLine = 1.0 / lpi;
            s.m_pixelsPerInch = logY != 0 ? logY : 6;
        } else {
            s.m_useLinesPerInch = FALSE;
        }
    }
    if (s.m_useLinesPerInch) {
        // At least one device unit, so lines always advance.
        const int pitch = std::max(1, static_cast<int>(s.m_pixelsPerInch * s.m_inchesPerLine));
        if (pitch < s.m_lineHeight && s.m_textFont) {
            const double factor = static_cast<double>(pitch) / s.m_lineHeight;
            const int oldHeight = s.m_fontDesc.lfHeight;
            int newHeight = static_cast<int>(oldHeight * factor);
            if (newHeight == 0 && oldHeight != 0) // 0 would mean the default size
                newHeight = oldHeight < 0 ? -1 : 1;
            s.m_fontDesc.lfHeight = Clamp16(newHeight);
            s.m_fontDesc.lfWidth = Clamp16(static_cast<int>(s.m_fontDesc.lfWidth * factor));
            ReplaceTextFont(s, dc, previous);
            dc.GetTextMetrics(&tm);
            s.m_lineHeight = tm.tmHeight + tm.tmExternalLeading;
        }
        s.m_linesPerPage = LinesThatFit(s);
        if (s.m_pageHeight > 0)
            s.m_linesPerPage = std::min(s.m_linesPerPage, s.m_pageHeight);
    }

    // 10. The detailed print log line.
    if (detail) {
        text.AppendFormatId(IDS_DETAIL_LINES_PER_PAGE, s.m_linesPerPage);
        Log(text, LOG_INFO);
    }
    return previous;
}
