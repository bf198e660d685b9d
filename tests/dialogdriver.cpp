/*
 * Lets tests operate modal dialogs and widgets through synthetic mouse and key events. A driver
 * installs one process-wide responder, which runs each dialog in its own event loop and hands it
 * to the test's callback from a timer. The result of exec becomes IDOK or IDCANCEL for the code
 * that opened the dialog. The input helpers mostly end by pumping events briefly, so that the
 * effects of the input have arrived when they return.
 */
#include "tests/dialogdriver.h"

#include "platform/msgbox.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QListWidget>
#include <QMouseEvent>
#include <QPointer>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>

namespace testsupport {

namespace {

constexpr int kGiveUpMs = 20000;

} // namespace

DialogDriver::DialogDriver(std::function<void(QDialog&)> drive) {
    platform::SetDialogResponder([drive = std::move(drive)](QDialog& dialog) {
        QPointer<QDialog> guard(&dialog);
        // Queued before exec, this fires only once the dialog's loop runs. The guard turns null if
        // the dialog is destroyed first.
        QTimer::singleShot(0, &dialog, [guard, drive] {
            if (guard && guard->isVisible())
                drive(*guard);
        });
        // Rejecting the dialog ends its exec, so the test fails after 20 seconds instead of
        // hanging.
        QTimer::singleShot(kGiveUpMs, &dialog, [guard] {
            if (guard && guard->isVisible()) {
                ADD_FAILURE_AT(__FILE__, __LINE__) << "a dialog was left open";
                guard->reject();
            }
        });
        platform::PlaceOverOwner(dialog);
        return dialog.exec() == QDialog::Accepted ? platform::IDOK : platform::IDCANCEL;
    });
}

DialogDriver::~DialogDriver() {
    platform::SetDialogResponder(nullptr);
}

void Pump(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

void PickWithMouse(QComboBox& combo, int index) {
    QTest::mouseClick(&combo, Qt::LeftButton);
    QAbstractItemView* view = combo.view();
    QWidget* viewport = view->viewport();
    // The list takes a release for the opening click's own until the mouse moved away.
    const QRect item = view->visualRect(view->model()->index(index, combo.modelColumn()));
    const QPoint target(viewport->width() / 2, item.center().y());
    // Two far corners come first, so the list sees real movement before the pointer reaches the
    // item.
    for (const QPoint at : {viewport->rect().bottomRight(), viewport->rect().topLeft(), target}) {
        QMouseEvent move(QEvent::MouseMove, at, viewport->mapToGlobal(at), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
    }
    QTest::mouseClick(viewport, Qt::LeftButton, {}, target);
    Pump(20);
}

void PickWithKeys(QComboBox& combo, int index) {
    combo.setFocus();
    QTest::keyClick(&combo, Qt::Key_F4);
    QAbstractItemView* view = combo.view();
    Pump(20);
    const int from = view->currentIndex().isValid() ? view->currentIndex().row() : -1;
    if (from < 0)
        QTest::keyClick(view, Qt::Key_Down); // the first press lands on the first item
    // If nothing was current, the Down above reached row 0, so index 2 takes two more presses.
    for (int row = std::max(from, 0); row < index; ++row)
        QTest::keyClick(view, Qt::Key_Down);
    for (int row = std::max(from, 0); row > index; --row)
        QTest::keyClick(view, Qt::Key_Up);
    QTest::keyClick(view, Qt::Key_Return);
    Pump(20);
}

void MoveWithKeys(QListWidget& list, int row) {
    list.setFocus();
    if (list.currentRow() < 0)
        QTest::keyClick(&list, Qt::Key_Home);
    // The row must exist and be reachable with the arrows, since the loops end only when the list
    // stands on it.
    while (list.currentRow() < row)
        QTest::keyClick(&list, Qt::Key_Down);
    while (list.currentRow() > row)
        QTest::keyClick(&list, Qt::Key_Up);
    Pump(20);
}

void Click(QWidget& widget) {
    // A check box or radio button takes clicks on its mark and text only, at its left.
    const bool marked = qobject_cast<QCheckBox*>(&widget) || qobject_cast<QRadioButton*>(&widget);
    const QPoint at = marked ? QPoint(6, widget.height() / 2) : widget.rect().center();
    QTest::mouseClick(&widget, Qt::LeftButton, {}, at);
    Pump(20);
}

} // namespace testsupport
