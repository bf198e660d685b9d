// CAddressParts: the four edits of an IPv4 address on the host access pages, and how
// typing and pasting move between them.
//
// Design notes:
// - A part takes a number from 0 to 255 (or, where allowed, a text with a '*'); a key that
//   would make it anything else is refused with a beep, so what a part shows is what the
//   page stores.
// - A typed dot moves on to the next part. A dot typed into an empty part, or right after
//   three digits moved the focus on by themselves, is the one the operator means after
//   that number and is dropped.
// - Text with dots (a pasted address) is spread over the parts: a whole address over all
//   four, a shorter one from the part it went into.
#pragma once

#include <QObject>
#include <QStringList>

#include <array>
#include <functional>
#include <string>

class QLineEdit;
class QWidget;

class CAddressParts : public QObject {
    Q_OBJECT

public:
    // after: the widget the focus goes to from the last part.
    CAddressParts(const std::array<QLineEdit*, 4>& edits, bool allowStar,
                  std::function<QWidget*()> after, QObject* parent);

    // The page's handlers: a part changed by the operator, a part left.
    std::function<void(int part)> changed;
    std::function<void(int part)> left;

    // The focus moves on from part by itself (a part is full).
    void MoveOn(int part);
    // Whether text is what a part may hold.
    static bool IsPart(const QString& text, bool allowStar);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int IndexOf(const QObject* edit) const;
    void OnTextEdited(int part);
    // Focus to the part (selected, so typing replaces it) or, past the last, to after.
    void FocusPart(int part);

    std::array<QLineEdit*, 4> m_edits;
    std::function<QWidget*()> m_after;
    bool m_allowStar;
    int m_movedOnTo = -1;
};

// Text with dots split into address parts: a whole address (four pieces) fills all four
// parts, a shorter one the parts from part on. False when the pieces do not fit there or
// one is no part; first is the part the first piece goes to.
bool SpreadAddress(const QString& text, int part, bool allowStar, int& first, QStringList& pieces);
