// CPrintStatView: the print status form, its updates, Copy text and the Stop button.
#include "ui/printstatview.h"

#include "common/stringtable.h"
#include "engine/printjobstate.h"
#include "server/mainframe.h"
#include "server/serverapp.h"
#include "server/stringids.h"
#include "ui/clipboard.h"
#include "ui/dataexchange.h"
#include "ui/frameloc.h"
#include "ui/paintthrottle.h"
#include "ui/printstatdoc.h"
#include "ui/uitext.h"
#include "ui/windowpos.h"

#include <QGridLayout>
#include <QLabel>
#include <QMdiSubWindow>
#include <QPushButton>

namespace {

// The form's rows: label and the field's control. A field is empty until the first record
// gives it a value.
struct FormRow {
    const char* label;
    int id;
};
constexpr FormRow kRows[] = {
    {"Queue:", CPrintStatView::IDC_QUEUE},     {"Item:", CPrintStatView::IDC_ITEM},
    {"User:", CPrintStatView::IDC_USER},       {"Host:", CPrintStatView::IDC_HOST},
    {"Title:", CPrintStatView::IDC_TITLE},     {"Detail:", CPrintStatView::IDC_DETAIL},
    {"Percent:", CPrintStatView::IDC_PERCENT}, {"Date:", CPrintStatView::IDC_DATE},
    {"Printer:", CPrintStatView::IDC_PRINTER},
};

// A static text field: the value goes to the control, or back when saving.
void DDX_Static(CDataExchange& dx, QLabel* label, std::string& value) {
    if (!label)
        return;
    dx.PrepareCtrl(label);
    if (dx.m_bSaveAndValidate)
        value = FromQt(label->text());
    else
        label->setText(ToQt(value));
}

} // namespace

CPrintStatView::CPrintStatView(CPrintStatDoc& doc, QWidget* parent)
    : QWidget(parent), m_pDoc(&doc) {
    // Labels on the left, each field beside its label, Stop below.
    auto* grid = new QGridLayout(this);
    int row = 0;
    for (const FormRow& r : kRows) {
        auto* label = new QLabel(QString::fromLatin1(r.label), this);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // Titles and names come from clients: never read them as markup.
        auto* field = new QLabel(this);
        field->setTextFormat(Qt::PlainText);
        field->setObjectName(QString::number(r.id));
        field->setMinimumWidth(field->fontMetrics().averageCharWidth() * 40);
        grid->addWidget(label, row, 0);
        grid->addWidget(field, row, 1);
        ++row;
    }
    m_stop = new QPushButton(QStringLiteral("&Stop"), this);
    m_stop->setObjectName(QString::number(IDC_STOP));
    grid->addWidget(m_stop, row, 1, Qt::AlignLeft);
    grid->setSizeConstraint(QLayout::SetMinimumSize);
    connect(m_stop, &QPushButton::clicked, this, &CPrintStatView::OnStop);
    // The controls take the fields a few times a second while records pour in.
    m_throttle = new CPaintThrottle(
        *this, [this] { UpdateData(false, [this](CDataExchange& dx) { DoDataExchange(dx); }); });
    doc.AddView(this);
}

CPrintStatView::~CPrintStatView() {
    if (CPrintStatDoc* doc = LiveDocument())
        doc->RemoveView(this);
}

bool CPrintStatView::IsRepaintHeld() const {
    return m_throttle->IsHeld();
}

CPrintStatDoc* CPrintStatView::LiveDocument() const {
    // A document that was closed has unregistered itself.
    return GetServerApp().FindDocument(IDR_PRINTSTATUS) == m_pDoc ? m_pDoc : nullptr;
}

QLabel* CPrintStatView::Control(int id) const {
    return findChild<QLabel*>(QString::number(id), Qt::FindDirectChildrenOnly);
}

std::string CPrintStatView::GetControlText(int id) const {
    // What the control shows once the waiting fields have gone to it.
    m_throttle->Show();
    if (id == IDC_STOP)
        return FromQt(m_stop->text());
    const QLabel* label = Control(id);
    return label ? FromQt(label->text()) : std::string();
}

void CPrintStatView::DoDataExchange(CDataExchange& dx) {
    DDX_Static(dx, Control(IDC_DETAIL), m_strDetail);
    DDX_Static(dx, Control(IDC_HOST), m_strHost);
    DDX_Static(dx, Control(IDC_PERCENT), m_strPercent);
    DDX_Static(dx, Control(IDC_QUEUE), m_strQueue);
    DDX_Static(dx, Control(IDC_ITEM), m_strItem);
    DDX_Static(dx, Control(IDC_TITLE), m_strTitle);
    DDX_Static(dx, Control(IDC_USER), m_strUser);
    DDX_Static(dx, Control(IDC_DATE), m_strDate);
    DDX_Static(dx, Control(IDC_PRINTER), m_strPrinter);
}

void CPrintStatView::OnInitialUpdate() {
    // The frame fits the form, unless the operator's own rectangle was restored.
    if (auto* frame = qobject_cast<QMdiSubWindow*>(parentWidget())) {
        WindowRect stored;
        const auto* loc = qobject_cast<CFrameLoc*>(frame);
        if (!loc || loc->GetPosKey().empty() || !ReadChildRect(loc->GetPosKey().c_str(), stored))
            frame->resize(frame->sizeHint());
    }
    if (CPrintStatDoc* doc = LiveDocument()) {
        doc->SetTitle(LoadString(IDS_PRINT_STATUS_TITLE));
        setWindowTitle(ToQt(doc->GetTitle()));
    }
}

void CPrintStatView::OnUpdate(int hint, const void* object) {
    if (hint == PSHINT_STATUS && object) {
        const auto& record = *static_cast<const CStatusRecord*>(object);
        const std::pair<const char*, std::string*> keys[] = {
            {"Detail", &m_strDetail},   {"Host", &m_strHost},  {"Percent", &m_strPercent},
            {"QueueName", &m_strQueue}, {"Seqno", &m_strItem}, {"Title", &m_strTitle},
            {"UserID", &m_strUser},     {"Date", &m_strDate},  {"Printer", &m_strPrinter}};
        // A key the record lacks keeps the field's last value.
        for (const auto& [key, field] : keys) {
            const auto it = record.find(key);
            if (it != record.end())
                *field = it->second;
        }
        m_throttle->Changed();
    } else if (hint == PSHINT_COPY) {
        CopyStatus();
    }
}

void CPrintStatView::CopyStatus() const {
    // Each line's %s is filled in here, not through the formatting buffer, whose 2047
    // bytes would cut the last lines off after a long title.
    const std::string format = LoadString(IDS_PRINT_STATUS_COPY);
    const std::string* values[] = {&m_strQueue,  &m_strItem,    &m_strUser,
                                   &m_strHost,   &m_strTitle,   &m_strPrinter,
                                   &m_strDetail, &m_strPercent, &m_strDate};
    std::string text;
    std::size_t from = 0;
    for (const std::string* value : values) {
        const std::size_t at = format.find("%s", from);
        if (at == std::string::npos)
            break;
        text += format.substr(from, at - from) + *value;
        from = at + 2;
    }
    text += format.substr(from);
    if (!CopyTextToClipboard(text))
        return;
    if (CMainFrame* frame = GetMainFrame())
        frame->SetStatusTextId(IDS_COPIED_PRINT_STATUS);
}

void CPrintStatView::OnStop() {
    // The engine offers the operator print control at its next step; with no job
    // printing nothing happens.
    RequestPrintControl();
}
