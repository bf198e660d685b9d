// F1 and Alt+H in a dialog: the dialog's Help button, as the main window's F1 is its Help
// command.
#pragma once

// Makes F1 press the Help button of the window it is typed in, wherever that window has
// one, and gives each Help button an Alt letter of its own. Once per program; later calls
// do nothing.
void InstallHelpKey();
