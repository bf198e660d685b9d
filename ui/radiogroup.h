// Keyboard order of a group of radio buttons as in a dialog: Tab reaches the group at its
// checked button (the first enabled one while none is checked), and the arrow keys move
// and check within the group.
#pragma once

#include <vector>

class QRadioButton;

void TabToCheckedRadio(const std::vector<QRadioButton*>& group);
