// Message boxes and modal dialogs over Qt.
#include "platform/msgbox.h"

#include <QApplication>
#include <QDialog>
#include <QLayout>
#include <QMainWindow>
#include <QMessageBox>
#include <QScreen>

#include <algorithm>

#include <cstdio>

namespace platform {

namespace {

// Holds the one responder for boxes; an empty function counts as none. A box and a dialog take the
// same path: a set responder answers first, a headless run gets a fixed answer next, and Qt shows
// something only when neither applies. The static is made on first use, so a responder can be set
// before main.
MessageBoxResponder& BoxResponder() {
    static MessageBoxResponder responder;
    return responder;
}

DialogResponder& DlgResponder() {
    static DialogResponder responder;
    return responder;
}

// The buttons of a box type, in Windows order, as Qt buttons with their results.
struct ButtonSet {
    // buttons[i] and results[i] belong together. Three slots fit the largest set; a shorter one is
    // filled up with NoButton and 0, so loops must stop at count.
    QMessageBox::StandardButton buttons[3];
    int results[3];
    int count;
};

ButtonSet ButtonsOf(UINT type) {
    using B = QMessageBox;
    // The low four bits pick the set. For MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, 0x0124, the
    // mask leaves 4. MB_OK and unlisted values land in the default case with a single Ok.
    switch (type & 0x0F) {
    case MB_OKCANCEL:
        return {{B::Ok, B::Cancel, B::NoButton}, {IDOK, IDCANCEL, 0}, 2};
    case MB_ABORTRETRYIGNORE:
        return {{B::Abort, B::Retry, B::Ignore}, {IDABORT, IDRETRY, IDIGNORE}, 3};
    case MB_YESNOCANCEL:
        return {{B::Yes, B::No, B::Cancel}, {IDYES, IDNO, IDCANCEL}, 3};
    case MB_YESNO:
        return {{B::Yes, B::No, B::NoButton}, {IDYES, IDNO, 0}, 2};
    case MB_RETRYCANCEL:
        return {{B::Retry, B::Cancel, B::NoButton}, {IDRETRY, IDCANCEL, 0}, 2};
    default:
        return {{B::Ok, B::NoButton, B::NoButton}, {IDOK, 0, 0}, 1};
    }
}

// A default beyond the set falls back to the first button: MB_YESNO with MB_DEFBUTTON3 gives 2,
// which is not below 2, so Yes is taken.
int DefaultIndex(UINT type, int count) {
    int index = 0;
    if (type & MB_DEFBUTTON3)
        index = 2;
    else if (type & MB_DEFBUTTON2)
        index = 1;
    return index < count ? index : 0;
}

} // namespace

bool IsHeadless() {
    // The cast fails both without an application object and with a plain QCoreApplication, which
    // cannot show widgets.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return true;
    const QString name = QGuiApplication::platformName();
    return name == "offscreen" || name == "minimal";
}

// Worked from the same table as the real box, so both agree on the default: MB_YESNO |
// MB_DEFBUTTON2 gives index 1 and so IDNO.
int DefaultButton(UINT type) {
    const ButtonSet set = ButtonsOf(type);
    return set.results[DefaultIndex(type, set.count)];
}

int AfxMessageBox(const std::string& text, UINT type) {
    // Asked before the headless test, so that a responder also sees the boxes of a run without a
    // display.
    if (BoxResponder())
        return BoxResponder()(text, type);
    if (IsHeadless()) {
        std::fprintf(stderr, "Volen: %s\n", text.c_str());
        return DefaultButton(type);
    }
    const ButtonSet set = ButtonsOf(type);
    QMessageBox box;
    box.setWindowTitle(QCoreApplication::applicationName());
    box.setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    // The icon is a number in bits 4 to 7 and not a set of flags: 0x30 is the exclamation mark,
    // not hand and question together. Hence the compare of the whole field.
    switch (type & 0xF0) {
    case MB_ICONHAND:
        box.setIcon(QMessageBox::Critical);
        break;
    case MB_ICONQUESTION:
        box.setIcon(QMessageBox::Question);
        break;
    case MB_ICONEXCLAMATION:
        box.setIcon(QMessageBox::Warning);
        break;
    case MB_ICONINFORMATION:
        box.setIcon(QMessageBox::Information);
        break;
    default:
        break;
    }
    for (int i = 0; i < set.count; ++i)
        box.addButton(set.buttons[i]);
    box.setDefaultButton(set.buttons[DefaultIndex(type, set.count)]);
    const auto chosen = static_cast<QMessageBox::StandardButton>(box.exec());
    // Turns Qt's button back into the Windows result through the paired arrays.
    for (int i = 0; i < set.count; ++i) {
        if (set.buttons[i] == chosen)
            return set.results[i];
    }
    // Closed with Escape or the window's close button.
    return set.count > 1 ? set.results[set.count - 1] : IDOK;
}

void PlaceOverOwner(QDialog& dialog) {
    QWidget* owner = dialog.parentWidget() ? dialog.parentWidget()->window() : nullptr;
    // Without a parent: the dialog running now (one opened from another), else the main
    // window.
    if (!owner)
        owner = QApplication::activeModalWidget();
    if (!owner) {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (qobject_cast<QMainWindow*>(top) && top->isVisible()) {
                owner = top;
                break;
            }
        }
    }
    if (!owner || owner == &dialog || !owner->isVisible() || owner->isMinimized())
        return;
    // The style and fonts must be applied first, since the size hint depends on them.
    dialog.ensurePolished();
    QSize size = dialog.size();
    // Before its first showing, a dialog that nobody resized has no settled size, so the layout is
    // activated and the hint taken, but no less than the minimum size.
    if (!dialog.testAttribute(Qt::WA_Resized)) {
        if (dialog.layout())
            dialog.layout()->activate();
        size = dialog.sizeHint().expandedTo(dialog.minimumSize());
    }
    QRect place(QPoint(0, 0), size);
    place.moveCenter(owner->frameGeometry().center());
    // Whole on the owner's screen, title bar first.
    if (const QScreen* screen = owner->screen()) {
        const QRect area = screen->availableGeometry();
        // Right and bottom are limited first, left and top last, so the top left corner wins when
        // the dialog is too big. On an area 1080 high, a dialog of 1200 is first moved up to top
        // -120 and then down to 0.
        place.moveRight(std::min(place.right(), area.right()));
        place.moveBottom(std::min(place.bottom(), area.bottom()));
        place.moveLeft(std::max(place.left(), area.left()));
        place.moveTop(std::max(place.top(), area.top()));
    }
    dialog.move(place.topLeft());
}

int ExecDialog(QDialog& dialog) {
    if (DlgResponder())
        return DlgResponder()(dialog);
    if (IsHeadless())
        return IDCANCEL;
    PlaceOverOwner(dialog);
    // A custom result code other than Accepted also comes back as IDCANCEL.
    return dialog.exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}

// Replaces the earlier responder; an empty function brings back the normal behaviour.
void SetMessageBoxResponder(MessageBoxResponder responder) {
    BoxResponder() = std::move(responder);
}

void SetDialogResponder(DialogResponder responder) {
    DlgResponder() = std::move(responder);
}

} // namespace platform
