// Printer settings blocks (DEVMODE, DEVNAMES) and the printer-setup dialog.
#include "platform/devmode.h"

#include "platform/msgbox.h"
#include "platform/printers.h"
#include "platform/printsupport.h"
#include "platform/profile.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLocale>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <set>

namespace platform {

namespace {

void PutWord(std::string& b, size_t at, WORD v);
void PutDword(std::string& b, size_t at, DWORD v);
WORD GetWord(const std::string& b, size_t at);
DWORD GetDword(const std::string& b, size_t at);
bool IsOptionName(const std::string& name);
bool IsJobOption(const std::string& name);
std::string ReadCString(const std::string& b, size_t at, bool* ended);

// Byte offsets of the DEVMODE fields.
constexpr size_t kSpecVersionAt = 32;
constexpr size_t kDriverVersionAt = 34;
constexpr size_t kSizeAt = 36;
constexpr size_t kDriverExtraAt = 38;
constexpr size_t kFieldsAt = 40;
// These twelve two-byte fields fill bytes 44 to 67 and so end exactly at kDevModeSize. Adding or
// dropping one moves the start of the options.
constexpr size_t kShortsAt = 44; // orientation ... TrueType option, 12 shorts
// The name field is 32 bytes wide, so 31 characters leave room for the closing NUL.
constexpr size_t kDeviceNameMax = 31;
// The largest block a queue.ini gives back whole (4095 hexadecimal digits).
constexpr size_t kDevModeMaxBlock = 2047;

// Stores the low byte first whatever the byte order of the machine: 0x030A at 32 becomes 0A at 32
// and 03 at 33. The string must already reach past at + 1, since nothing here makes it longer.
void PutWord(std::string& b, size_t at, WORD v) {
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>(v >> 8);
}

void PutDword(std::string& b, size_t at, DWORD v) {
    PutWord(b, at, static_cast<WORD>(v & 0xFFFF));
    PutWord(b, at + 2, static_cast<WORD>(v >> 16));
}

// The casts to unsigned char matter where char is signed: a low byte of 0x80 would otherwise widen
// to a negative int, and its sign bits would overwrite the high byte in the OR.
WORD GetWord(const std::string& b, size_t at) {
    return static_cast<WORD>(static_cast<unsigned char>(b[at]) |
                             (static_cast<unsigned char>(b[at + 1]) << 8));
}

// The high word is widened to DWORD before the shift, because a WORD promotes to int and a set top
// bit would be shifted into the sign.
DWORD GetDword(const std::string& b, size_t at) {
    return GetWord(b, at) | (static_cast<DWORD>(GetWord(b, at + 2)) << 16);
}

// An empty name fails. Since '=' is not in the accepted set, the first '=' of a stored entry is
// certain to be the separator. The cast is needed because isalnum is undefined for negative char
// values.
bool IsOptionName(const std::string& name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.';
    });
}

// Options of a destination that are job settings, not descriptions of the printer, and not
// the ones the dialog's own fields carry.
bool IsJobOption(const std::string& name) {
    // These names are left out of the option table because orientation, paper and copies have
    // their own widgets, and a second copy in the table could contradict them.
    static const std::set<std::string> modelled = {"copies", "media", "PageSize",
                                                   "orientation-requested", "landscape"};
    static const char* const described[] = {"printer-", "marker-", "device-uri", "member-",
                                            "auth-info-required"};
    if (modelled.count(name))
        return false;
    // rfind with position 0 can only match at the start, so this is a prefix test: "printer-state"
    // is refused, "my-printer-x" is accepted.
    return std::none_of(std::begin(described), std::end(described),
                        [&](const char* p) { return name.rfind(p, 0) == 0; });
}

// Returns the bytes from at up to the next NUL, or up to the end of b with *ended false when there
// is none. Callers use the flag to reject cut-off text. at must not exceed b.size(), or substr
// throws.
std::string ReadCString(const std::string& b, size_t at, bool* ended) {
    const size_t nul = b.find('\0', at);
    *ended = nul != std::string::npos;
    return b.substr(at, (*ended ? nul : b.size()) - at);
}

} // namespace

// ---------------------------------------------------------------- DEVMODE

std::string EncodeDevMode(const DevMode& dm) {
    // Whole entries only, and no more than a queue.ini reads back.
    std::string extra;
    // The options may take 2047 - 68 = 1979 bytes together, each costing name, '=', value and NUL;
    // "sides=two-sided-long-edge" costs 26. An entry that does not fit is skipped whole, and a
    // later, shorter one may still go in. A NUL inside a value would end its entry early on
    // reading, so such a value is refused.
    for (const auto& [name, value] : dm.options) {
        const std::string entry = name + "=" + value + '\0';
        if (IsOptionName(name) && value.find('\0') == std::string::npos &&
            kDevModeSize + extra.size() + entry.size() <= kDevModeMaxBlock)
            extra += entry;
    }

    // Starting from zeros gives the device name its NUL and padding without a separate step, as at
    // most 31 of its 32 bytes are written.
    std::string b(kDevModeSize, '\0');
    std::copy_n(dm.dmDeviceName.begin(), std::min(dm.dmDeviceName.size(), kDeviceNameMax),
                b.begin());
    PutWord(b, kSpecVersionAt, dm.dmSpecVersion);
    PutWord(b, kDriverVersionAt, dm.dmDriverVersion);
    PutWord(b, kSizeAt, static_cast<WORD>(kDevModeSize));
    PutWord(b, kDriverExtraAt, static_cast<WORD>(extra.size()));
    PutDword(b, kFieldsAt, dm.dmFields);
    // The order here is the byte order of the block and must stay the same as the pointer list in
    // DecodeDevMode.
    const std::int16_t shorts[] = {dm.dmOrientation,   dm.dmPaperSize,    dm.dmPaperLength,
                                   dm.dmPaperWidth,    dm.dmScale,        dm.dmCopies,
                                   dm.dmDefaultSource, dm.dmPrintQuality, dm.dmColor,
                                   dm.dmDuplex,        dm.dmYResolution,  dm.dmTTOption};
    for (size_t i = 0; i < std::size(shorts); ++i)
        PutWord(b, kShortsAt + 2 * i, static_cast<WORD>(shorts[i]));
    return b + extra;
}

bool DecodeDevMode(const std::string& block, DevMode& dm) {
    if (block.size() < kDevModeSize)
        return false;
    const size_t size = GetWord(block, kSizeAt);
    // The size field tells where the options begin. A value above 68 is accepted and the bytes
    // between are skipped; a value past the block is refused here, which also keeps the
    // subtraction for the options from going below zero.
    if (size < kDevModeSize || size > block.size())
        return false;
    DevMode out;
    bool ended = false;
    // Cutting out the 32-byte field first keeps a name without a NUL from running on into the
    // version fields.
    out.dmDeviceName = ReadCString(block.substr(0, 32), 0, &ended).substr(0, kDeviceNameMax);
    out.dmSpecVersion = GetWord(block, kSpecVersionAt);
    out.dmDriverVersion = GetWord(block, kDriverVersionAt);
    out.dmFields = GetDword(block, kFieldsAt);
    std::int16_t* shorts[] = {&out.dmOrientation,   &out.dmPaperSize,    &out.dmPaperLength,
                              &out.dmPaperWidth,    &out.dmScale,        &out.dmCopies,
                              &out.dmDefaultSource, &out.dmPrintQuality, &out.dmColor,
                              &out.dmDuplex,        &out.dmYResolution,  &out.dmTTOption};
    for (size_t i = 0; i < std::size(shorts); ++i)
        *shorts[i] = static_cast<std::int16_t>(GetWord(block, kShortsAt + 2 * i));

    // The options: only complete "name=value" entries inside the block count.
    const size_t extraEnd = std::min(block.size(), size + GetWord(block, kDriverExtraAt));
    // The extra length is clamped to the block: with size 68, an extra field of 100 and a block of
    // 80 bytes, only 12 bytes are looked at.
    const std::string extra = block.substr(size, extraEnd - size);
    for (size_t at = 0; at < extra.size();) {
        const std::string entry = ReadCString(extra, at, &ended);
        // Steps over the entry and its NUL. For a last entry without a NUL this lands past the
        // end, which stops the loop.
        at += entry.size() + 1;
        const size_t eq = entry.find('=');
        // The split is at the first '=', so "a=b=c" gives the name "a" and the value "b=c". An
        // unfinished last entry is dropped, since its value may be cut.
        if (ended && eq != std::string::npos && IsOptionName(entry.substr(0, eq)))
            out.options.emplace_back(entry.substr(0, eq), entry.substr(eq + 1));
    }
    dm = std::move(out);
    return true;
}

// ---------------------------------------------------------------- DEVNAMES

namespace {

// Lays out four header words followed by the three NUL-ended names. With fitBlock the names are
// shortened so that the result is exactly kDevNamesSize bytes; without it the block grows as
// needed.
std::string BuildDevNames(DevNames n, bool fitBlock) {
    if (fitBlock) {
        n.device = n.device.substr(0, kDeviceNameMax);
        // 72 bytes less the 8-byte header and three NULs leave 61 characters for the names
        // together.
        const size_t room = kDevNamesSize - 8 - 3;
        // With a driver of 20, a device of 31 and a port of 30 characters, the total of 81 is too
        // long and the port is cut to 61 - 51 = 10. The inner min keeps the unsigned subtraction
        // from wrapping when driver and device alone exceed 61.
        if (n.driver.size() + n.device.size() + n.port.size() > room)
            n.port.resize(room - std::min(room, n.driver.size() + n.device.size()));
        // Reached with the port already empty. As the device has at most 31 characters, the driver
        // keeps at least 30.
        if (n.driver.size() + n.device.size() > room)
            n.driver.resize(room - n.device.size());
    }
    std::string b(8, '\0');
    PutWord(b, 0, 8);
    // Offsets count from the start of the block: a 4-character driver puts the device at 8 + 4 + 1
    // = 13, and a 2-character device then puts the port at 16. The fourth header word stays zero.
    PutWord(b, 2, static_cast<WORD>(8 + n.driver.size() + 1));
    PutWord(b, 4, static_cast<WORD>(8 + n.driver.size() + 1 + n.device.size() + 1));
    b += n.driver + '\0' + n.device + '\0' + n.port + '\0';
    b.resize(std::max(b.size(), kDevNamesSize), '\0');
    return b;
}

} // namespace

std::string EncodeDevNames(const DevNames& names) {
    return BuildDevNames(names, true);
}

bool DecodeDevNames(const std::string& block, DevNames& names) {
    if (block.size() < 8)
        return false;
    DevNames out;
    std::string* parts[] = {&out.driver, &out.device, &out.port};
    // The three offsets are read independently, so the names may lie in any order. The bounds test
    // must come before ReadCString, and names is assigned only after all three have passed.
    for (size_t i = 0; i < 3; ++i) {
        const size_t at = GetWord(block, 2 * i);
        bool ended = false;
        if (at >= block.size())
            return false;
        *parts[i] = ReadCString(block, at, &ended);
        if (!ended)
            return false;
    }
    names = std::move(out);
    return true;
}

// ---------------------------------------------------------------- printer-setup dialog

namespace {

struct PaperChoice {
    std::int16_t id;
    const char* label;
    const char* media; // the CUPS media keyword
};
constexpr PaperChoice kPapers[] = {{DMPAPER_LETTER, "Letter", "Letter"},
                                   {DMPAPER_LEGAL, "Legal", "Legal"},
                                   {DMPAPER_EXECUTIVE, "Executive", "Executive"},
                                   {DMPAPER_A3, "A3", "A3"},
                                   {DMPAPER_A4, "A4", "A4"},
                                   {DMPAPER_A5, "A5", "A5"}};

// Every win.ini printer: the CUPS destinations and the real [devices] entries.
std::vector<DevNames> ListPrinters() {
    std::vector<DevNames> printers;
    for (const std::string& device : GetPrivateProfileKeys("devices", "win.ini")) {
        char value[512];
        GetProfileString("devices", device.c_str(), "", value, sizeof value);
        const std::string v = value;
        if (v.empty())
            continue;
        // The driver is the text before the first comma and the port the text up to the second:
        // "drv,LPT1:,15,45" gives "drv" and "LPT1:". Without a comma the whole value is the driver
        // and the port is empty.
        const size_t c1 = v.find(',');
        const std::string driver = v.substr(0, c1);
        std::string port = c1 == std::string::npos ? std::string() : v.substr(c1 + 1);
        port = port.substr(0, port.find(','));
        printers.push_back({driver, device, port});
    }
    return printers;
}

// The job options a CUPS destination has by default.
std::vector<std::pair<std::string, std::string>> DestinationOptions(const std::string& name) {
    std::vector<std::pair<std::string, std::string>> options;
    const auto http = printsupport::Connect();
    const auto dests = printsupport::GetDests(http.get());
    // d points into the list owned by dests, so the options are copied into strings before that
    // list goes. An unknown name gives a null d and an empty result.
    const cups_dest_t* d =
        cupsGetDest(name.c_str(), nullptr, dests.get_deleter().count, dests.get());
    for (int i = 0; d && i < d->num_options; ++i)
        if (IsOptionName(d->options[i].name) && IsJobOption(d->options[i].name))
            options.emplace_back(d->options[i].name, d->options[i].value);
    return options;
}

// The constructor loads the defaults of the starting printer, then lays stored settings over them.
// Later changes of printer go through ShowDestination, and Result gathers the widgets into a
// DevMode. The printer list must not be empty.
class SetupDialog : public QDialog {
public:
    SetupDialog(QWidget* parent, std::vector<DevNames> printers, size_t current,
                const DevMode* stored, const std::function<void()>& help);

    DevMode Result() const;
    const DevNames& Chosen() const { return printers_[destination_->currentIndex()]; }

private:
    void ShowDestination(int index);

    // Kept in the order of the rows of destination_, so a combo index is also an index here.
    std::vector<DevNames> printers_;
    // The stored settings, or defaults. Result starts from them so that fields without a widget,
    // such as dmDuplex, keep their values.
    DevMode base_;
    QComboBox* destination_ = new QComboBox;
    QComboBox* orientation_ = new QComboBox;
    QComboBox* paper_ = new QComboBox;
    QSpinBox* copies_ = new QSpinBox;
    QTableWidget* options_ = new QTableWidget(0, 2);
};

SetupDialog::SetupDialog(QWidget* parent, std::vector<DevNames> printers, size_t current,
                         const DevMode* stored, const std::function<void()>& help)
    : QDialog(parent), printers_(std::move(printers)) {
    setWindowTitle(tr("Print Setup"));
    destination_->setObjectName("destination");
    orientation_->setObjectName("orientation");
    paper_->setObjectName("paperSize");
    copies_->setObjectName("copies");
    options_->setObjectName("options");

    for (const DevNames& p : printers_)
        destination_->addItem(QString::fromStdString(p.device));
    orientation_->addItem(tr("Portrait"), DMORIENT_PORTRAIT);
    orientation_->addItem(tr("Landscape"), DMORIENT_LANDSCAPE);
    for (const PaperChoice& p : kPapers)
        paper_->addItem(tr(p.label), p.id);
    copies_->setRange(1, 999);
    options_->setHorizontalHeaderLabels({tr("Option"), tr("Value")});
    options_->horizontalHeader()->setStretchLastSection(true);
    options_->verticalHeader()->hide();

    auto* form = new QFormLayout;
    form->addRow(tr("&Printer:"), destination_);
    form->addRow(tr("&Orientation:"), orientation_);
    form->addRow(tr("Paper &size:"), paper_);
    form->addRow(tr("&Copies:"), copies_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // An empty std::function tests false, so the Help button appears only when there is something
    // to run.
    if (help) {
        buttons->addButton(QDialogButtonBox::Help);
        connect(buttons, &QDialogButtonBox::helpRequested, this, help);
    }
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(options_);
    layout->addWidget(buttons);

    destination_->setCurrentIndex(static_cast<int>(current));
    if (stored)
        base_ = *stored;
    // Called directly because the change signal is connected only at the end of the constructor.
    // It must run before the stored settings are applied, since it resets the widgets they go
    // into.
    ShowDestination(static_cast<int>(current));
    if (stored) {
        // Stored settings go over the destination's defaults.
        if (stored->dmFields & DM_ORIENTATION)
            orientation_->setCurrentIndex(
                std::max(0, orientation_->findData(stored->dmOrientation)));
        // A paper size that is not in kPapers leaves the destination's default selected.
        if (stored->dmFields & DM_PAPERSIZE && paper_->findData(stored->dmPaperSize) >= 0)
            paper_->setCurrentIndex(paper_->findData(stored->dmPaperSize));
        if (stored->dmFields & DM_COPIES)
            copies_->setValue(std::max<int>(1, stored->dmCopies));
        for (const auto& [name, value] : stored->options) {
            const auto found = options_->findItems(QString::fromStdString(name), Qt::MatchExactly);
            int row = -1;
            // findItems searches both columns, so a value that equals the option name must not be
            // taken for its row.
            for (auto* item : found)
                if (item->column() == 0)
                    row = item->row();
            if (row < 0) {
                row = options_->rowCount();
                options_->insertRow(row);
                auto* nameItem = new QTableWidgetItem(QString::fromStdString(name));
                nameItem->setFlags(nameItem->flags() & ~Qt::ItemIsEditable);
                options_->setItem(row, 0, nameItem);
            }
            options_->setItem(row, 1, new QTableWidgetItem(QString::fromStdString(value)));
        }
    }
    // Connected last, so setting up the widgets does not trigger a reload. From here on, choosing
    // another printer replaces what the fields and the table show.
    connect(destination_, &QComboBox::currentIndexChanged, this, &SetupDialog::ShowDestination);
}

// Fills the fields with the defaults of the chosen destination.
void SetupDialog::ShowDestination(int index) {
    if (index < 0)
        return;
    const DevNames& p = printers_[index];
    const bool cups = SamePrinterName(p.driver, kCupsDriver);
    const auto options =
        cups ? DestinationOptions(p.device) : std::vector<std::pair<std::string, std::string>>();
    options_->setRowCount(0);
    orientation_->setCurrentIndex(0);
    copies_->setValue(1);
    const bool metric = QLocale::system().measurementSystem() == QLocale::MetricSystem;
    // A fallback by locale, which a recognised "media" option of the destination overrides below.
    paper_->setCurrentIndex(paper_->findData(metric ? DMPAPER_A4 : DMPAPER_LETTER));
    if (cups) {
        const auto http = printsupport::Connect();
        const auto dests = printsupport::GetDests(http.get());
        const cups_dest_t* d =
            cupsGetDest(p.device.c_str(), nullptr, dests.get_deleter().count, dests.get());
        // "media" has to be looked up separately, because IsJobOption keeps it out of the options
        // list. The pointer is valid only while dests lives.
        const char* media = d ? cupsGetOption("media", d->num_options, d->options) : nullptr;
        for (const PaperChoice& c : kPapers)
            if (media && QString(media).compare(c.media, Qt::CaseInsensitive) == 0)
                paper_->setCurrentIndex(paper_->findData(c.id));
    }
    for (const auto& [name, value] : options) {
        const int row = options_->rowCount();
        options_->insertRow(row);
        auto* nameItem = new QTableWidgetItem(QString::fromStdString(name));
        // Only the value can be edited; the name stays fixed.
        nameItem->setFlags(nameItem->flags() & ~Qt::ItemIsEditable);
        options_->setItem(row, 0, nameItem);
        options_->setItem(row, 1, new QTableWidgetItem(QString::fromStdString(value)));
    }
}

DevMode SetupDialog::Result() const {
    DevMode dm = base_;
    dm.dmSpecVersion = DM_SPECVERSION;
    dm.dmDeviceName = Chosen().device;
    dm.dmFields |= DM_ORIENTATION | DM_PAPERSIZE | DM_COPIES;
    dm.dmOrientation = static_cast<std::int16_t>(orientation_->currentData().toInt());
    dm.dmPaperSize = static_cast<std::int16_t>(paper_->currentData().toInt());
    dm.dmCopies = static_cast<std::int16_t>(copies_->value());
    dm.options.clear();
    for (int row = 0; row < options_->rowCount(); ++row) {
        const auto* name = options_->item(row, 0);
        const auto* value = options_->item(row, 1);
        // Clearing a value in the table is how the user drops an option.
        if (name && value && !value->text().isEmpty())
            dm.options.emplace_back(name->text().toStdString(), value->text().toStdString());
    }
    return dm;
}

} // namespace

int PrinterSetupDialog(QWidget* parent, std::string& devMode, std::string& devNames,
                       const std::function<void()>& help) {
    std::vector<DevNames> printers = ListPrinters();
    if (printers.empty())
        return PDERR_NODEFAULTPRN;

    // Start on the given printer, else the default one, else the first.
    DevNames start;
    // An empty or damaged block fails to decode and leads to the default printer, whose name is
    // the text before the first comma of the win.ini entry.
    if (!DecodeDevNames(devNames, start)) {
        char device[512];
        GetProfileString("windows", "device", "", device, sizeof device);
        start.device = std::string(device).substr(0, std::string(device).find(','));
    }
    size_t current = 0;
    // If no name matches, current stays 0; if several match, the last one wins.
    for (size_t i = 0; i < printers.size(); ++i)
        if (SamePrinterName(printers[i].device, start.device))
            current = i;

    // Stored settings apply when they were made for this printer.
    DevMode stored;
    // A DEVMODE keeps only 31 characters of the name, so the printer's name is cut to the same
    // length before comparing. This has to happen before printers is moved into the dialog.
    const bool haveStored =
        DecodeDevMode(devMode, stored) &&
        SamePrinterName(stored.dmDeviceName, printers[current].device.substr(0, 31));

    SetupDialog dialog(parent, std::move(printers), current, haveStored ? &stored : nullptr, help);
    if (ExecDialog(dialog) != IDOK)
        return IDCANCEL;
    devMode = EncodeDevMode(dialog.Result());
    // Built without the size limit, so the block can exceed 72 bytes and callers must use its real
    // length.
    devNames = BuildDevNames(dialog.Chosen(), false);
    return IDOK;
}

} // namespace platform
