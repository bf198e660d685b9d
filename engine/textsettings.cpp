// CTextSettings: the text layout settings of a queue and their margins in device units.
#include "engine/textsettings.h"

#include "common/inifile.h"
#include "server/queuehelpers.h"
#include "server/stringids.h"

#include <algorithm>
#include <cmath>

const CMarginUnit MarginUnits[4] = {{"Inches", IDS_UNIT_INCHES, 1, 1},
                                    {"MM", IDS_UNIT_MILLIMETERS, 0.03937, 25.4000508001},
                                    {"Points", IDS_UNIT_POINTS, 0.01388888888889, 72.0},
                                    {"Picas", IDS_UNIT_PICAS, 0.1666666666667, 6.0}};

namespace {

constexpr const char* kMargins = "Margins";
constexpr const char* kSettings = "Settings";

} // namespace

const CMarginUnit* FindMarginUnit(const std::string& key) {
    for (const CMarginUnit& unit : MarginUnits) {
        if (key == unit.key)
            return &unit;
    }
    return nullptr;
}

std::int16_t RoundHalfUp(double x) {
    const double f = std::floor(x);
    const double r = x - f >= 0.5 ? f + 1 : f;
    return static_cast<std::int16_t>(std::clamp(r, -32768.0, 32767.0));
}

void CTextSettings::ReadSettings(const std::string& queueIniPath) {
    const CIniFile ini(queueIniPath);
    m_Units = ini.GetString(kMargins, "Units", "Inches");
    m_Top = ini.GetDouble(kMargins, "Top", 0.5);
    m_Bottom = ini.GetDouble(kMargins, "Bottom", 0.5);
    m_Left = ini.GetDouble(kMargins, "Left", 0.5);
    m_Right = ini.GetDouble(kMargins, "Right", 0.5);
    m_NoBanner = ini.GetBool(kSettings, "NoBanner", FALSE);
    m_CtrlStrip = ini.GetBool(kSettings, "CtrlStrip", FALSE);
    m_LineWrap = ini.GetBool(kSettings, "LineWrap", FALSE);
    m_UsePageHeight = ini.GetBool(kSettings, "UsePageHeight", FALSE);
    m_UseLineWidth = ini.GetBool(kSettings, "UseLineWidth", FALSE);
    m_PageHeight = ini.GetInt(kSettings, "PageHeight", 0);
    m_LineWidth = ini.GetInt(kSettings, "LineWidth", 0);
    m_ScaleFont = ini.GetBool(kSettings, "ScaleFont", FALSE);
    m_SuppressBlankPage = ini.GetBool(kSettings, "SuppressBlankPage", TRUE);
    m_UseLinesPerInch = ini.GetBool(kSettings, "UseLinesPerInch", FALSE);
    m_LinesPerInch = ini.GetDouble(kSettings, "LinesPerInch", 6.0);
    m_CrOvr = ini.GetBool(kSettings, "CrOvr", FALSE);
}

void CTextSettings::MarginsToInches() {
    if (const CMarginUnit* unit = FindMarginUnit(m_Units)) {
        for (double* m : {&m_Top, &m_Bottom, &m_Left, &m_Right})
            *m *= unit->toInches;
    }
}

void CTextSettings::MarginsFromInches() {
    if (const CMarginUnit* unit = FindMarginUnit(m_Units)) {
        for (double* m : {&m_Top, &m_Bottom, &m_Left, &m_Right})
            *m *= unit->fromInches;
    }
}

void CTextSettings::ComputePrintMargins(platform::PrinterDC& dc, std::int16_t& printableHeight,
                                        std::int16_t& printableWidth) {
    // 1-3. The device and the borders it cannot print on.
    const int horzRes = dc.GetDeviceCaps(platform::HORZRES);
    const int logX = dc.GetDeviceCaps(platform::LOGPIXELSX);
    const int vertRes = dc.GetDeviceCaps(platform::VERTRES);
    const int logY = dc.GetDeviceCaps(platform::LOGPIXELSY);
    platform::POINT offset;
    dc.Escape(platform::GETPRINTINGOFFSET, 0, nullptr, &offset);
    platform::POINT physical;
    dc.Escape(platform::GETPHYSPAGESIZE, 0, nullptr, &physical);
    const int rightBorder = std::max(0, physical.x - horzRes - offset.x);
    const int bottomBorder = std::max(0, physical.y - vertRes - offset.y);

    // 4. The borders in the margins' unit.
    if (queuehelpers::LogPrintOn() && queuehelpers::LogPrintHiOn()) {
        const CMarginUnit* unit = FindMarginUnit(m_Units);
        const double factor = unit ? unit->fromInches : 1.0;
        const auto inUnits = [&](int units, int perInch) {
            return perInch > 0 ? static_cast<double>(units) / perInch * factor : 0.0;
        };
        queuehelpers::LogId(0, IDS_DEVICE_MARGINS, m_Units.c_str(), inUnits(offset.y, logY),
                            inUnits(offset.x, logX), inUnits(bottomBorder, logY),
                            inUnits(rightBorder, logX));
    }

    // 5-6. Margins from the paper's edge, less what the printer cannot print anyway.
    if (m_Units != "Inches")
        MarginsToInches();
    m_Top = std::max(0, RoundHalfUp(m_Top * logY) - offset.y);
    m_Bottom = std::max(0, RoundHalfUp(m_Bottom * logY) - bottomBorder);
    m_Left = std::max(0, RoundHalfUp(m_Left * logX) - offset.x);
    m_Right = std::max(0, RoundHalfUp(m_Right * logX) - rightBorder);

    // 7. The area between them.
    const auto clamp16 = [](long long v) {
        return static_cast<std::int16_t>(std::clamp<long long>(v, -32768, 32767));
    };
    printableHeight = clamp16(vertRes - static_cast<long long>(m_Top + m_Bottom));
    printableWidth = clamp16(horzRes - static_cast<long long>(m_Left + m_Right));
}
