// F1 in a dialog presses the dialog's Help button.
#include "ui/helpkey.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QPushButton>

namespace {

// The Help button of a window: a button box's help button, or a push button titled Help.
QPushButton* FindHelpButton(const QWidget& window) {
    for (auto* box : window.findChildren<QDialogButtonBox*>()) {
        for (QAbstractButton* b : box->buttons()) {
            auto* push = qobject_cast<QPushButton*>(b);
            if (push && box->buttonRole(b) == QDialogButtonBox::HelpRole &&
                push->text().remove('&') == "Help")
                return push;
        }
    }
    for (auto* push : window.findChildren<QPushButton*>()) {
        if (push->text().remove('&') == "Help")
            return push;
    }
    return nullptr;
}

// Watches the keys of every window; the main window's own F1 is a shortcut and never
// comes here while it is active.
class CHelpKey : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
            return false;
        const auto& key = static_cast<const QKeyEvent&>(*event);
        if (key.key() != Qt::Key_F1 || key.modifiers() != Qt::NoModifier)
            return false;
        const QWidget* window = static_cast<QWidget*>(watched)->window();
        QPushButton* help = window ? FindHelpButton(*window) : nullptr;
        if (!help || !help->isVisible() || !help->isEnabled())
            return false;
        help->click();
        return true;
    }
};

} // namespace

void InstallHelpKey() {
    static CHelpKey* installed = nullptr;
    if (installed || !qApp)
        return;
    installed = new CHelpKey(qApp);
    qApp->installEventFilter(installed);
}
