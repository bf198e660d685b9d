// The toolbar's Copy and context help icons, which Qt's standard set lacks: the icon
// theme's when it has one, else drawn here, so the buttons read right on any machine.
#pragma once

#include <QIcon>

// Two overlapping sheets ("edit-copy").
QIcon CopyIcon();
// A mouse pointer with a question mark ("help-contextual").
QIcon ContextHelpIcon();
