// F1 in a dialog presses the dialog's Help button.
#include "ui/helpkey.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>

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

// The letter after a text's '&', or a null char when it has none ("&&" is a plain '&').
QChar MnemonicOf(const QString& text) {
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '&')
            continue;
        if (text[i + 1] != '&')
            return text[i + 1].toLower();
        ++i;
    }
    return {};
}

// Gives the window's Help button the first letter of "Help" that no other control of the
// window underlines already, as Alt+H would otherwise reach another control first.
void GiveHelpALetter(const QWidget& window) {
    QPushButton* help = FindHelpButton(window);
    if (!help || !MnemonicOf(help->text()).isNull())
        return;
    QString taken;
    for (const QWidget* w : window.findChildren<QWidget*>()) {
        if (w == help)
            continue;
        if (const auto* b = qobject_cast<const QAbstractButton*>(w))
            taken += MnemonicOf(b->text());
        else if (const auto* l = qobject_cast<const QLabel*>(w))
            taken += MnemonicOf(l->text());
        else if (const auto* g = qobject_cast<const QGroupBox*>(w))
            taken += MnemonicOf(g->title());
        else if (const auto* t = qobject_cast<const QTabBar*>(w)) {
            for (int i = 0; i < t->count(); ++i)
                taken += MnemonicOf(t->tabText(i));
        }
    }
    const QString text = help->text();
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isLetter() && !taken.contains(text[i].toLower())) {
            help->setText(text.left(i) + '&' + text.mid(i));
            return;
        }
    }
}

// Watches the keys of every window, and gives each window's Help button its letter as the
// window shows; the main window's own F1 is a shortcut and never comes here while it is
// active.
class CHelpKey : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!watched->isWidgetType())
            return false;
        if (event->type() == QEvent::Show && static_cast<QWidget*>(watched)->isWindow()) {
            GiveHelpALetter(*static_cast<QWidget*>(watched));
            return false;
        }
        if (event->type() != QEvent::KeyPress)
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
