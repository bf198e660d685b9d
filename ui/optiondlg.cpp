// COptionDlg: the shared frame of the server's option dialogs.
#include "ui/optiondlg.h"

#include "platform/msgbox.h"
#include "ui/helpdocs.h"

#include <QBoxLayout>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>

#include <algorithm>
#include <cctype>

// Controls are not built here: OnInitDialog() is virtual, and a call from this constructor would
// not reach the derived class.
COptionDlg::COptionDlg(QWidget* parent, const char* title, std::string helpPage)
    : QDialog(parent), m_helpPage(std::move(helpPage)) {
    setWindowTitle(title);
    setModal(true);
}

int COptionDlg::DoModal() {
    // Cleared so that a second run cannot return the result of the first.
    m_result = 0;
    if (!m_initialised) {
        m_initialised = true;
        if (!OnInitDialog())
            return platform::IDCANCEL;
    }
    const int shown = platform::ExecDialog(*this);
    // A responder that ended the dialog through its handlers decides; else its answer.
    return m_result != 0 ? m_result : shown;
}

QWidget* COptionDlg::GetDlgItem(int id) const {
    const auto it = m_controls.find(id);
    // Item() passes this null through its cast, so it returns null both for an unknown id and for
    // a control of another type.
    return it == m_controls.end() ? nullptr : it->second;
}

void COptionDlg::OnOK() {
    EndDialog(platform::IDOK);
}

void COptionDlg::OnCancel() {
    EndDialog(platform::IDCANCEL);
}

void COptionDlg::EndDialog(int result) {
    m_result = result;
    // Calls done() and not reject(): reject() is overridden to call OnCancel(), which would lead
    // back here without end.
    done(result == platform::IDOK ? QDialog::Accepted : QDialog::Rejected);
}

void COptionDlg::CenterWindow() {
    // The size must be settled first, as the position is worked out from rect().
    adjustSize();
    QRect area;
    if (const QWidget* owner = parentWidget(); owner && owner->isVisible())
        area = owner->frameGeometry();
    else if (const QScreen* screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    // With neither a visible parent nor a screen the area stays invalid and the dialog is not
    // moved.
    if (area.isValid())
        move(area.center() - rect().center());
}

QDialogButtonBox* COptionDlg::AddButtons(QBoxLayout* layout) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // Enter in an edit must not end the dialog behind the handlers' backs.
    for (QAbstractButton* b : buttons->buttons()) {
        if (auto* push = qobject_cast<QPushButton*>(b))
            push->setAutoDefault(false);
    }
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] { OnCancel(); });
    if (!m_helpPage.empty()) {
        QPushButton* help = buttons->addButton(QDialogButtonBox::Help);
        // Added after the loop above, so it needs its own call.
        help->setAutoDefault(false);
        connect(help, &QPushButton::clicked, this, [this] { OpenHelpPage(m_helpPage); });
    }
    layout->addWidget(buttons);
    return buttons;
}

bool IsUsableIniName(const std::string& name, const char* indexSection) {
    if (name.empty())
        return false;
    const std::string index = indexSection;
    // The sizes are compared first because std::equal reads as many characters from index as name
    // has.
    const bool isIndex = name.size() == index.size() &&
                         std::equal(name.begin(), name.end(), index.begin(), [](char a, char b) {
                             return std::tolower(static_cast<unsigned char>(a)) ==
                                    std::tolower(static_cast<unsigned char>(b));
                         });
    if (isIndex)
        return false;
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        // Refuses control characters, line ends and tabs among them; "A=B" fails, while "A B" and
        // bytes from 0x80 up pass.
        if (u < 0x20 || u == 0x7F || c == '[' || c == ']' || c == '=')
            return false;
    }
    const auto edge = [](char c) { return c == ' ' || c == '"'; };
    // The name is not empty here, so front() and back() are valid. "Draft " and ";Draft" are
    // refused, "Draft;1" is accepted.
    return !edge(name.front()) && !edge(name.back()) && name.front() != ';';
}
