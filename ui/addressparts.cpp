// CAddressParts: typing, pasting and moving between the four parts of an IPv4 address.
#include "ui/addressparts.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QValidator>

#include <algorithm>

namespace {

// What one part may hold; text with dots is a pasted address, taken when it fits.
class CPartValidator : public QValidator {
public:
    CPartValidator(int part, bool allowStar, QObject* parent)
        : QValidator(parent), m_part(part), m_allowStar(allowStar) {}

    State validate(QString& input, int& pos) const override {
        // A copied address often carries blanks or a line end around it.
        const QString bare = input.simplified().remove(' ');
        if (bare != input) {
            pos = std::min<int>(pos, static_cast<int>(bare.size()));
            input = bare;
        }
        if (!input.contains('.'))
            return CAddressParts::IsPart(input, m_allowStar) ? Acceptable : Invalid;
        int first = 0;
        QStringList pieces;
        return SpreadAddress(input, m_part, m_allowStar, first, pieces) ? Acceptable : Invalid;
    }

private:
    int m_part;
    bool m_allowStar;
};

bool IsDot(const QKeyEvent& key) {
    return key.text() == ".";
}

} // namespace

bool SpreadAddress(const QString& text, int part, bool allowStar, int& first, QStringList& pieces) {
    pieces = text.split('.');
    if (pieces.size() > 4)
        return false;
    first = pieces.size() == 4 ? 0 : part;
    if (first + pieces.size() > 4)
        return false;
    for (const QString& piece : pieces) {
        if (!CAddressParts::IsPart(piece, allowStar))
            return false;
    }
    return true;
}

CAddressParts::CAddressParts(const std::array<QLineEdit*, 4>& edits, bool allowStar,
                             std::function<QWidget*()> after, QObject* parent)
    : QObject(parent), m_edits(edits), m_after(std::move(after)), m_allowStar(allowStar) {
    for (int i = 0; i < 4; ++i) {
        QLineEdit* edit = m_edits[static_cast<std::size_t>(i)];
        // The validator bounds a part; the length limit would cut a pasted address short.
        edit->setMaxLength(32767);
        edit->setValidator(new CPartValidator(i, allowStar, edit));
        edit->installEventFilter(this);
        connect(edit, &QLineEdit::textEdited, this, [this, i] { OnTextEdited(i); });
    }
}

bool CAddressParts::IsPart(const QString& text, bool allowStar) {
    if (text.size() > 3)
        return false;
    if (allowStar && text.contains('*'))
        return std::all_of(text.begin(), text.end(),
                           [](QChar c) { return c == '*' || (c >= '0' && c <= '9'); });
    if (!std::all_of(text.begin(), text.end(), [](QChar c) { return c >= '0' && c <= '9'; }))
        return false;
    return text.isEmpty() || text.toInt() <= 255;
}

int CAddressParts::IndexOf(const QObject* edit) const {
    for (std::size_t i = 0; i < m_edits.size(); ++i) {
        if (m_edits[i] == edit)
            return static_cast<int>(i);
    }
    return -1;
}

bool CAddressParts::eventFilter(QObject* watched, QEvent* event) {
    const int part = IndexOf(watched);
    if (part < 0)
        return QObject::eventFilter(watched, event);
    if (event->type() == QEvent::FocusOut) {
        m_movedOnTo = -1;
        if (left)
            left(part);
    } else if (event->type() == QEvent::KeyPress) {
        const auto& key = static_cast<const QKeyEvent&>(*event);
        if (!IsDot(key)) {
            m_movedOnTo = -1;
            return QObject::eventFilter(watched, event);
        }
        // The dot separates the parts; it is never part of one.
        const bool meantForTheLast =
            m_edits[static_cast<std::size_t>(part)]->text().isEmpty() || m_movedOnTo == part;
        m_movedOnTo = -1;
        if (!meantForTheLast && part + 1 < 4)
            FocusPart(part + 1);
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void CAddressParts::OnTextEdited(int part) {
    const QString text = m_edits[static_cast<std::size_t>(part)]->text();
    if (text.contains('.')) {
        int first = 0;
        QStringList pieces;
        if (!SpreadAddress(text, part, m_allowStar, first, pieces))
            return;
        for (int i = 0; i < pieces.size(); ++i)
            m_edits[static_cast<std::size_t>(first + i)]->setText(pieces[i]);
        part = first + static_cast<int>(pieces.size()) - 1;
        m_edits[static_cast<std::size_t>(part)]->setFocus();
        m_edits[static_cast<std::size_t>(part)]->end(false);
    }
    if (changed)
        changed(part);
}

void CAddressParts::MoveOn(int part) {
    FocusPart(part + 1);
    m_movedOnTo = part + 1 < 4 ? part + 1 : -1;
}

void CAddressParts::FocusPart(int part) {
    if (part < 4) {
        QLineEdit* edit = m_edits[static_cast<std::size_t>(part)];
        edit->setFocus();
        edit->selectAll();
    } else if (QWidget* next = m_after ? m_after() : nullptr) {
        next->setFocus();
    }
}
