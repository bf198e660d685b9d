// Message boxes and modal dialogs that never hang a headless run.
//
// Stands in for MessageBox/AfxMessageBox and CDialog::DoModal.
// Built on: QMessageBox and QDialog::exec.
// Differences:
// - without a display (no QApplication, or the offscreen/minimal platform) a box prints
//   its text on standard error and returns its default button, and a modal dialog
//   returns IDCANCEL at once: a headless server never waits;
// - tests install responders that see each box's text or each dialog and answer it.
#pragma once

#include "platform/wintypes.h"

#include <functional>
#include <string>

class QDialog;

namespace platform {

inline constexpr UINT MB_OK = 0x0000;
inline constexpr UINT MB_OKCANCEL = 0x0001;
inline constexpr UINT MB_ABORTRETRYIGNORE = 0x0002;
inline constexpr UINT MB_YESNOCANCEL = 0x0003;
inline constexpr UINT MB_YESNO = 0x0004;
inline constexpr UINT MB_RETRYCANCEL = 0x0005;
inline constexpr UINT MB_ICONHAND = 0x0010;
inline constexpr UINT MB_ICONSTOP = MB_ICONHAND;
inline constexpr UINT MB_ICONQUESTION = 0x0020;
inline constexpr UINT MB_ICONEXCLAMATION = 0x0030;
inline constexpr UINT MB_ICONINFORMATION = 0x0040;
inline constexpr UINT MB_DEFBUTTON2 = 0x0100;
inline constexpr UINT MB_DEFBUTTON3 = 0x0200;

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// Shows text with the buttons and icon of type; returns the button chosen.
int AfxMessageBox(const std::string& text, UINT type = MB_OK);

// The button a box of this type returns when nobody can answer it.
int DefaultButton(UINT type);

// Runs a modal dialog; IDOK when it was accepted, IDCANCEL otherwise. It opens centred
// over its owner (PlaceOverOwner).
int ExecDialog(QDialog& dialog);

// Centres a dialog over its owner: its parent's window; without a parent, the modal
// dialog running now, else the program's main window (a dialog without an owner belongs
// to those on Windows). Without a visible owner the dialog stays where it is.
void PlaceOverOwner(QDialog& dialog);

// TRUE when no operator can answer a box or dialog.
bool IsHeadless();

// Test hooks: a responder answers every box or dialog in place of the operator.
using MessageBoxResponder = std::function<int(const std::string& text, UINT type)>;
using DialogResponder = std::function<int(QDialog& dialog)>;
void SetMessageBoxResponder(MessageBoxResponder responder);
void SetDialogResponder(DialogResponder responder);

} // namespace platform
