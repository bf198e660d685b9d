// Running the program's modal dialogs for real in tests, driven by key and mouse events
// as an operator would: the dialog shows, runs its own event loop and ends by its buttons.
#pragma once

#include <functional>

class QComboBox;
class QDialog;
class QListWidget;
class QWidget;

namespace testsupport {

// While it lives, every dialog the program runs modally is shown and run; drive gets each
// one once it shows and ends it with events (nested dialogs come to it in turn). A dialog
// drive leaves open is cancelled after a while, so a test cannot hang.
class DialogDriver {
public:
    explicit DialogDriver(std::function<void(QDialog&)> drive);
    ~DialogDriver();
    DialogDriver(const DialogDriver&) = delete;
    DialogDriver& operator=(const DialogDriver&) = delete;
};

// Clicks the combo box open, then clicks item index in its list.
void PickWithMouse(QComboBox& combo, int index);
// Opens the list with F4, walks to item index with the arrow keys and presses Enter.
void PickWithKeys(QComboBox& combo, int index);
// Moves to row of a list with the arrow keys (from wherever it stands).
void MoveWithKeys(QListWidget& list, int row);
// Clicks a widget (a button, a check box, a radio button) with the mouse.
void Click(QWidget& widget);
// Runs the event loop for ms milliseconds.
void Pump(int ms);

} // namespace testsupport
