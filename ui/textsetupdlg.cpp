// CTextSetupDlg: text layout settings of a queue, their conversion to device units, and
// the "Text Setup" dialog with its font choice.
#include "ui/textsetupdlg.h"

#include "common/inifile.h"
#include "common/msgstring.h"
#include "common/stringtable.h"
#include "platform/msgbox.h"
#include "platform/printers.h"
#include "platform/profile.h"
#include "server/mainframe.h"
#include "server/queuehelpers.h"
#include "server/queuemgr.h"
#include "server/stringids.h"
#include "ui/dataexchange.h"
#include "ui/helpdocs.h"
#include "ui/notifycombo.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFontDialog>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr const char* kMargins = "Margins";
constexpr const char* kSettings = "Settings";

QString ToQt(const std::string& s);
std::string FaceOf(const platform::LOGFONT& lf);
double EmPixels(const platform::LOGFONT& lf, bool* created);
QFont QFontFromLogFont(const platform::LOGFONT& lf);
platform::LOGFONT LogFontFromQFont(const QFont& font);
bool SplitDevNames(const std::string& block, std::string& driver, std::string& device,
                   std::string& port);
bool DefaultPrinter(std::string& driver, std::string& device, std::string& port);

QString ToQt(const std::string& s) {
    return QString::fromUtf8(s.data(), static_cast<int>(s.size()));
}

std::string FaceOf(const platform::LOGFONT& lf) {
    // strnlen stops at the end of the array, so a face name that fills the field without a closing
    // zero is still read correctly.
    return std::string(lf.lfFaceName, strnlen(lf.lfFaceName, sizeof lf.lfFaceName));
}

// The character height of the font on the screen, in pixels: a negative height is that
// already, a positive one is the whole cell.
double EmPixels(const platform::LOGFONT& lf, bool* created) {
    *created = true;
    if (lf.lfHeight < 0)
        return -lf.lfHeight;
    // Height 0 names no size; created set to false makes FontDescription fall back to 10 points.
    if (lf.lfHeight == 0) {
        *created = false;
        return 0;
    }
    // A font whose characters are lfHeight pixels high has a cell of cell pixels, so the wanted
    // cell is reached by shrinking in that ratio. With lfHeight 20 and a cell of 25 the result is
    // 20 * 20 / 25 = 16.
    QFont font = QFontFromLogFont(lf);
    font.setPixelSize(lf.lfHeight);
    const qreal cell = QFontMetricsF(font).height();
    return cell > 0 ? lf.lfHeight * static_cast<double>(lf.lfHeight) / cell : lf.lfHeight;
}

// Queue fonts are described in screen units, as the font dialog shows them.
QFont QFontFromLogFont(const platform::LOGFONT& lf) {
    QFont font;
    const std::string face = FaceOf(lf);
    // No face name, or "System", is shown in a fixed-width font.
    if (face.empty() || platform::SamePrinterName(face, "System")) {
        font.setFamily("monospace");
        font.setStyleHint(QFont::TypeWriter);
    } else {
        font.setFamily(ToQt(face));
    }
    // A negative height is the character height in pixels and becomes points: -16 at 96 dots per
    // inch gives 16 * 72 / 96 = 12. Height 0 leaves the default size of QFont.
    if (lf.lfHeight < 0)
        font.setPointSizeF(-lf.lfHeight * 72.0 /
                           platform::GetScreenLogPixels(platform::LOGPIXELSY));
    else if (lf.lfHeight > 0)
        font.setPixelSize(lf.lfHeight);
    // Weight 0 means unspecified and is taken as 400, the normal weight; the clamp keeps other
    // values in the range QFont accepts.
    font.setWeight(QFont::Weight(std::clamp<int>(lf.lfWeight ? lf.lfWeight : 400, 1, 1000)));
    font.setItalic(lf.lfItalic != 0);
    font.setUnderline(lf.lfUnderline != 0);
    font.setStrikeOut(lf.lfStrikeOut != 0);
    return font;
}

platform::LOGFONT LogFontFromQFont(const QFont& font) {
    platform::LOGFONT lf{};
    const int dpi = platform::GetScreenLogPixels(platform::LOGPIXELSY);
    // pointSizeF is -1 for a font sized in pixels, so its pixel size is converted instead.
    const double points = font.pointSizeF() > 0 ? font.pointSizeF() : font.pixelSize() * 72.0 / dpi;
    // Stored negative, as a character height, the form QFontFromLogFont turns back into points: 12
    // points at 96 dots per inch give -16.
    lf.lfHeight = static_cast<std::int16_t>(-std::lround(points * dpi / 72.0));
    lf.lfWeight = static_cast<std::int16_t>(font.weight());
    lf.lfItalic = font.italic() ? 1 : 0;
    lf.lfUnderline = font.underline() ? 1 : 0;
    lf.lfStrikeOut = font.strikeOut() ? 1 : 0;
    lf.lfPitchAndFamily = font.fixedPitch() ? (platform::FIXED_PITCH | platform::FF_MODERN)
                                            : platform::VARIABLE_PITCH;
    const std::string face = font.family().toUtf8().toStdString();
    // Copies at most one byte less than the field holds; lf starts zeroed, so the name keeps its
    // closing zero.
    std::memcpy(lf.lfFaceName, face.data(), std::min(face.size(), sizeof lf.lfFaceName - 1));
    return lf;
}

// The driver, device and port names of a DEVNAMES block.
bool SplitDevNames(const std::string& block, std::string& driver, std::string& device,
                   std::string& port) {
    // The block starts with four 16-bit words. The first three are the offsets of the driver,
    // device and port names, counted from the start of the block.
    if (block.size() < 8)
        return false;
    const auto word = [&](std::size_t at) {
        // Low byte first: the bytes 8 and 0 give offset 8. Without the casts a byte above 127
        // would be extended as a negative number where char is signed.
        return static_cast<std::size_t>(static_cast<unsigned char>(block[at]) |
                                        (static_cast<unsigned char>(block[at + 1]) << 8));
    };
    const auto name = [&](std::size_t at) {
        // An offset past the end gives an empty name. A last name without its zero ends with the
        // block, because c_str adds one.
        return at < block.size() ? std::string(block.c_str() + at) : std::string();
    };
    driver = name(word(0));
    device = name(word(2));
    port = name(word(4));
    // Driver and port may be empty; a block without a device name is no printer.
    return !device.empty();
}

// The application's default printer: win.ini [windows] device, "name,driver,port".
bool DefaultPrinter(std::string& driver, std::string& device, std::string& port) {
    char buf[256];
    const DWORD n = platform::GetProfileString("windows", "device", "", buf, sizeof buf);
    const std::string entry(buf, n);
    const std::size_t a = entry.find(',');
    // With no first comma, b becomes npos as well, so the one test below covers both missing
    // commas.
    const std::size_t b = a == std::string::npos ? a : entry.find(',', a + 1);
    if (b == std::string::npos)
        return false;
    // The device comes first in the entry, then the driver. "Laser,winspool.drv,LPT1:" gives
    // device "Laser", driver "winspool.drv" and port "LPT1:".
    device = entry.substr(0, a);
    driver = entry.substr(a + 1, b - a - 1);
    port = entry.substr(b + 1);
    // Cuts a file extension, "winspool.drv" to "winspool"; without a dot find returns npos and the
    // name stays whole.
    driver = driver.substr(0, driver.find('.'));
    return !device.empty();
}

} // namespace

// ---------------------------------------------------------------- free helpers

std::string FontDescription(const platform::LOGFONT& lf) {
    bool created = false;
    const double em = EmPixels(lf, &created);
    const int dpi = platform::GetScreenLogPixels(platform::LOGPIXELSY);
    // Rounds to the nearest point: 15 pixels at 96 dots per inch are 11.25 points, shown as 11.
    const int points = created ? static_cast<int>(em * 72 / dpi + 0.5) : 10;
    CMsgString text;
    text.AppendFormat("%s %d", FaceOf(lf).c_str(), points);
    return text;
}

// ---------------------------------------------------------------- the record

CTextSetupDlg::CTextSetupDlg(QWidget* parent) : QDialog(parent) {}

CTextSetupDlg::~CTextSetupDlg() = default;

// Uses m_queueName, so that must be set first; without a main frame the path is empty.
std::string CTextSetupDlg::QueueIniPath() const {
    CMainFrame* frame = GetMainFrame();
    return frame ? frame->GetQueueMgr().GetQueueIniPath(m_queueName) : std::string();
}

void CTextSetupDlg::LoadSettings(const std::string& queue) {
    m_queueName = queue;
    const std::string path = QueueIniPath();
    ReadSettings(path);
    if (!m_shown)
        return;

    EnableControl(IDC_PAGE_HEIGHT, m_UsePageHeight);
    EnableControl(IDC_LINE_WIDTH, m_UseLineWidth);
    platform::LOGFONT lf{};
    auto* fontButton = static_cast<QPushButton*>(GetDlgItem(IDC_FONT));
    if (ReadQueueFont(path, lf)) {
        fontButton->setText(ToQt(FontDescription(lf)));
    } else {
        fontButton->setText(ToQt(LoadString(IDS_FONT_BUTTON)));
        EnableControl(IDC_SCALE_FONT, false);
    }
}

// ---------------------------------------------------------------- the dialog

QWidget* CTextSetupDlg::GetDlgItem(int id) const {
    // Null for an unknown id, and for any id before OnInitDialog has filled m_controls.
    const auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : it->second;
}

QLineEdit* CTextSetupDlg::Edit(int id) const {
    // The cast is unchecked: the id must be one that OnInitDialog registered for a line edit.
    return static_cast<QLineEdit*>(GetDlgItem(id));
}

QCheckBox* CTextSetupDlg::Check(int id) const {
    return static_cast<QCheckBox*>(GetDlgItem(id));
}

void CTextSetupDlg::EnableControl(int id, bool enable) {
    if (QWidget* control = GetDlgItem(id))
        control->setEnabled(enable);
}

int CTextSetupDlg::DoModal() {
    // The controls are built here and not in the constructor, so an object used just for its
    // settings has none.
    OnInitDialog();
    return platform::ExecDialog(*this);
}

void CTextSetupDlg::OnInitDialog() {
    setWindowTitle("Text Setup");
    auto add = [&](int id, QWidget* control) {
        m_controls[id] = control;
        return control;
    };
    auto check = [&](int id, const char* text) {
        return static_cast<QCheckBox*>(add(id, new QCheckBox(text, this)));
    };
    auto edit = [&](int id) { return static_cast<QLineEdit*>(add(id, new QLineEdit(this))); };

    // Queue, margins and units.
    auto* layout = new QVBoxLayout(this);
    auto* queueRow = new QHBoxLayout;
    queueRow->addWidget(new QLabel("Queue:", this));
    queueRow->addWidget(add(IDC_QUEUE_NAME, new QLabel(this)), 1);
    layout->addLayout(queueRow);
    auto* margins = new QGroupBox("Margins", this);
    auto* grid = new QGridLayout(margins);
    const std::pair<int, const char*> marginEdits[] = {
        {IDC_TOP, "Top:"}, {IDC_BOTTOM, "Bottom:"}, {IDC_LEFT, "Left:"}, {IDC_RIGHT, "Right:"}};
    int row = 0;
    for (const auto& [id, label] : marginEdits) {
        grid->addWidget(new QLabel(label, this), row / 2, (row % 2) * 2);
        grid->addWidget(edit(id), row / 2, (row % 2) * 2 + 1);
        ++row;
    }
    auto* units = new CNotifyComboBox(this);
    add(IDC_UNITS, units);
    grid->addWidget(new QLabel("Margin units:", this), 2, 0);
    grid->addWidget(units, 2, 1, 1, 3);
    layout->addWidget(margins);

    // Line layout.
    auto* lines = new QGroupBox("Lines", this);
    auto* lineGrid = new QGridLayout(lines);
    lineGrid->addWidget(check(IDC_USE_PAGE_HEIGHT, "Maximum page height"), 0, 0);
    lineGrid->addWidget(edit(IDC_PAGE_HEIGHT), 0, 1);
    lineGrid->addWidget(new QLabel("lines", this), 0, 2);
    lineGrid->addWidget(check(IDC_USE_LINE_WIDTH, "Maximum line width"), 1, 0);
    lineGrid->addWidget(edit(IDC_LINE_WIDTH), 1, 1);
    lineGrid->addWidget(new QLabel("columns", this), 1, 2);
    lineGrid->addWidget(check(IDC_USE_LPI, "Use lines per inch"), 2, 0);
    lineGrid->addWidget(edit(IDC_LPI), 2, 1);
    lineGrid->addWidget(new QLabel("lines/inch", this), 2, 2);
    lineGrid->addWidget(check(IDC_LINE_WRAP, "Wrap lines"), 3, 0, 1, 3);
    lineGrid->addWidget(check(IDC_SCALE_FONT, "Scale font down to fit line width"), 4, 0, 1, 3);
    lineGrid->addWidget(check(IDC_CR_OVR, "Use CR to overwrite line"), 5, 0, 1, 3);
    layout->addWidget(lines);
    layout->addWidget(check(IDC_SUPPRESS_BLANK, "Suppress blank pages"));
    layout->addWidget(check(IDC_CTRL_STRIP, "Remove control characters before printing"));
    layout->addWidget(check(IDC_NO_BANNER, "Never print the banner page"));
    auto* fontButton = new QPushButton(ToQt(LoadString(IDS_FONT_BUTTON)), this);
    add(IDC_FONT, fontButton);
    layout->addWidget(fontButton);
    auto* buttons = new QDialogButtonBox(
        QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, this);
    layout->addWidget(buttons);

    // The handlers.
    connect(units, &CNotifyComboBox::CloseUp, this, &CTextSetupDlg::OnUnitsCloseUp);
    connect(Check(IDC_USE_PAGE_HEIGHT), &QCheckBox::clicked, this, &CTextSetupDlg::OnUsePageHeight);
    connect(Check(IDC_USE_LINE_WIDTH), &QCheckBox::clicked, this, &CTextSetupDlg::OnUseLineWidth);
    connect(Check(IDC_SCALE_FONT), &QCheckBox::clicked, this, &CTextSetupDlg::OnScaleFont);
    connect(fontButton, &QPushButton::clicked, this, &CTextSetupDlg::OnFont);
    connect(buttons, &QDialogButtonBox::accepted, this, &CTextSetupDlg::OnOK);
    connect(buttons, &QDialogButtonBox::rejected, this, &CTextSetupDlg::OnCancel);
    connect(buttons, &QDialogButtonBox::helpRequested, this, [] { OpenHelpPage(kHelpTextSetup); });
    Edit(IDC_PAGE_HEIGHT)->installEventFilter(this);
    Edit(IDC_LINE_WIDTH)->installEventFilter(this);

    // The settings, then the unit list (sorted by its texts, each with its string id).
    m_shown = TRUE;
    if (!m_queueName.empty()) {
        LoadSettings(m_queueName);
        UpdateData(false);
    }
    std::vector<const CMarginUnit*> rows;
    for (const CMarginUnit& unit : MarginUnits)
        rows.push_back(&unit);
    std::sort(rows.begin(), rows.end(), [](const CMarginUnit* a, const CMarginUnit* b) {
        return LoadString(a->textId) < LoadString(b->textId);
    });
    for (const CMarginUnit* unit : rows) {
        units->addItem(ToQt(LoadString(unit->textId)), QVariant(unit->textId));
        if (m_Units == unit->key)
            units->setCurrentIndex(units->count() - 1);
    }
    if (!FindMarginUnit(m_Units))
        units->setCurrentIndex(-1);
}

void CTextSetupDlg::DoDataExchange(CDataExchange& dx) {
    if (!dx.m_bSaveAndValidate)
        static_cast<QLabel*>(GetDlgItem(IDC_QUEUE_NAME))->setText(ToQt(m_queueName));
    DDX_Check(dx, Check(IDC_CTRL_STRIP), m_CtrlStrip);
    DDX_Check(dx, Check(IDC_NO_BANNER), m_NoBanner);
    const std::pair<int, double*> margins[] = {
        {IDC_BOTTOM, &m_Bottom}, {IDC_LEFT, &m_Left}, {IDC_RIGHT, &m_Right}, {IDC_TOP, &m_Top}};
    for (const auto& [id, value] : margins) {
        DDX_Text(dx, Edit(id), *value);
        // The limits apply to the number typed, whatever the unit is.
        DDV_MinMaxDouble(dx, *value, 0.0, 32767.0);
    }
    DDX_Check(dx, Check(IDC_LINE_WRAP), m_LineWrap);
    DDX_Check(dx, Check(IDC_USE_PAGE_HEIGHT), m_UsePageHeight);
    DDX_Check(dx, Check(IDC_USE_LINE_WIDTH), m_UseLineWidth);
    DDX_Text(dx, Edit(IDC_PAGE_HEIGHT), m_PageHeight);
    DDV_MinMaxInt(dx, m_PageHeight, 0, 32767);
    DDX_Text(dx, Edit(IDC_LINE_WIDTH), m_LineWidth);
    DDV_MinMaxInt(dx, m_LineWidth, 0, 32767);
    DDX_Check(dx, Check(IDC_SCALE_FONT), m_ScaleFont);
    DDX_Check(dx, Check(IDC_SUPPRESS_BLANK), m_SuppressBlankPage);
    DDX_Check(dx, Check(IDC_USE_LPI), m_UseLinesPerInch);
    DDX_Text(dx, Edit(IDC_LPI), m_LinesPerInch);
    DDV_MinMaxDouble(dx, m_LinesPerInch, 0.01, 72.0);
    DDX_Check(dx, Check(IDC_CR_OVR), m_CrOvr);
}

BOOL CTextSetupDlg::UpdateData(bool saveAndValidate) {
    // The global qualifier is needed, as the member of the same name hides the free function.
    return ::UpdateData(saveAndValidate, [this](CDataExchange& dx) { DoDataExchange(dx); });
}

bool CTextSetupDlg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut) {
        if (watched == GetDlgItem(IDC_PAGE_HEIGHT))
            OnPageHeightKillFocus();
        else if (watched == GetDlgItem(IDC_LINE_WIDTH))
            OnLineWidthKillFocus();
    }
    // The event goes on to the base class, so the field still handles its loss of focus.
    return QDialog::eventFilter(watched, event);
}

void CTextSetupDlg::OnUnitsCloseUp() {
    if (!UpdateData(true))
        return;
    auto* units = static_cast<QComboBox*>(GetDlgItem(IDC_UNITS));
    // Must run while m_Units still names the old unit. From Inches to MM, 0.5 stays 0.5 inches
    // here and becomes 0.5 * 25.4 = 12.7 after the switch.
    MarginsToInches();
    const UINT id = units->currentIndex() >= 0 ? units->currentData().toUInt() : 0;
    // If no row has the id, m_Units stays and the margins go back to the unit they came from.
    for (const CMarginUnit& unit : MarginUnits) {
        if (unit.textId == id)
            m_Units = unit.key;
    }
    MarginsFromInches();
    UpdateData(false);
}

void CTextSetupDlg::OnUsePageHeight() {
    UpdateData(true);
    EnableControl(IDC_PAGE_HEIGHT, m_UsePageHeight);
}

void CTextSetupDlg::OnUseLineWidth() {
    UpdateData(true);
    EnableControl(IDC_LINE_WIDTH, m_UseLineWidth);
    // A width limit that is set turns on wrapping. Without a limit there is nothing to fit the
    // font to, so scaling is cleared.
    if (m_UseLineWidth && m_LineWidth != 0)
        m_LineWrap = TRUE;
    if (!m_UseLineWidth)
        m_ScaleFont = FALSE;
    UpdateData(false);
}

void CTextSetupDlg::OnScaleFont() {
    UpdateData(true);
    // Scaling needs a line width: ticking it turns the limit on and supplies 80 columns when none
    // is given.
    if (m_ScaleFont && !m_UseLineWidth) {
        m_UseLineWidth = TRUE;
        EnableControl(IDC_LINE_WIDTH, true);
        if (m_LineWidth == 0)
            m_LineWidth = 80;
    }
    UpdateData(false);
}

void CTextSetupDlg::OnPageHeightKillFocus() {
    UpdateData(true);
    // A height of 0 means no limit. The cleared box must be shown before OnUsePageHeight runs,
    // since that reads the controls again and would bring the tick back.
    if (m_PageHeight == 0) {
        m_UsePageHeight = FALSE;
        UpdateData(false);
        OnUsePageHeight();
    }
}

void CTextSetupDlg::OnLineWidthKillFocus() {
    UpdateData(true);
    if (m_LineWidth == 0) {
        // Same order as for the page height; OnUseLineWidth then disables the field and clears
        // font scaling.
        m_UseLineWidth = FALSE;
        UpdateData(false);
        OnUseLineWidth();
    }
}

void CTextSetupDlg::OnFont() {
    // 1-2. The queue's font and printer, else the default printer.
    const std::string path = QueueIniPath();
    platform::LOGFONT lf{};
    ReadQueueFont(path, lf);
    std::string driver;
    std::string device;
    std::string port;
    std::string devMode;
    CMainFrame* frame = GetMainFrame();
    // Without a main frame the block is empty and SplitDevNames fails, so the branch that uses
    // frame is reached with a valid pointer.
    const std::string devNames = frame ? frame->GetQueueMgr().BuildDevNames(m_queueName) : "";
    if (SplitDevNames(devNames, driver, device, port)) {
        devMode = frame->GetQueueMgr().LoadDevMode(m_queueName);
    } else if (!DefaultPrinter(driver, device, port)) {
        AfxMessageBox(IDS_NO_PRINTER_DEFAULTS);
        return;
    }

    // 3. The printer's device context.
    platform::PrinterDC dc;
    // The font dialog opens only when a device context for the printer can be created.
    if (!dc.CreateDC(driver, device, port, devMode.empty() ? nullptr : &devMode)) {
        AfxMessageBox(IDS_NO_PRINTER_DC);
        return;
    }

    // 4. The font dialog; a chosen font is stored at once.
    QFontDialog dialog(QFontFromLogFont(lf), this);
    if (platform::ExecDialog(dialog) == platform::IDOK) {
        const platform::LOGFONT chosen = LogFontFromQFont(dialog.currentFont());
        // Written right away, so cancelling the setup dialog afterwards does not bring the old
        // font back.
        WriteQueueFont(path, chosen);
        static_cast<QPushButton*>(GetDlgItem(IDC_FONT))->setText(ToQt(FontDescription(chosen)));
    }

    // 5. The font may now be scaled.
    EnableControl(IDC_SCALE_FONT, true);
    dc.DeleteDC();
}

void CTextSetupDlg::OnOK() {
    // A failed check leaves the file untouched and the dialog open.
    if (!UpdateData(true))
        return;
    CIniFile ini(QueueIniPath());
    // The margins are stored in this unit, so the unit and the four values belong together;
    // LoadSettings reads them back the same way.
    ini.WriteString(kMargins, "Units", m_Units);
    ini.WriteDouble(kMargins, "Top", m_Top);
    ini.WriteDouble(kMargins, "Bottom", m_Bottom);
    ini.WriteDouble(kMargins, "Left", m_Left);
    ini.WriteDouble(kMargins, "Right", m_Right);
    ini.WriteBool(kSettings, "NoBanner", m_NoBanner);
    ini.WriteBool(kSettings, "CtrlStrip", m_CtrlStrip);
    ini.WriteBool(kSettings, "LineWrap", m_LineWrap);
    ini.WriteBool(kSettings, "UsePageHeight", m_UsePageHeight);
    ini.WriteBool(kSettings, "UseLineWidth", m_UseLineWidth);
    ini.WriteInt(kSettings, "PageHeight", m_PageHeight);
    ini.WriteInt(kSettings, "LineWidth", m_LineWidth);
    ini.WriteBool(kSettings, "ScaleFont", m_ScaleFont);
    ini.WriteBool(kSettings, "SuppressBlankPage", m_SuppressBlankPage);
    ini.WriteBool(kSettings, "UseLinesPerInch", m_UseLinesPerInch);
    ini.WriteDouble(kSettings, "LinesPerInch", m_LinesPerInch);
    ini.WriteBool(kSettings, "CrOvr", m_CrOvr);
    accept();
}

// Writes nothing, so the ini file keeps its earlier margins and settings.
void CTextSetupDlg::OnCancel() {
    reject();
}
