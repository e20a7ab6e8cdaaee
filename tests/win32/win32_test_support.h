#pragma once
// Helpers for in-process tests of the Windows program under Wine: the real main window
// (class "kivrel", WndProc), its status bar and menu, synthetic mouse messages, recorded
// message boxes and a driver for modal dialogs with a watchdog.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

// Puts every process-wide record back to its program-start value (settings, history,
// navigation, shell flags, frame buffer, worker buffers), restores the real platform
// services and installs the render counter. Call it before each test that opens a window.
void ResetProgramState();

// Registers the class and creates the main window through the real WndProc, shows it without
// activating it and lets the first paint run (set paint = false to skip it). Returns null when
// creation failed.
HWND OpenMainWindow(bool paint = true);
// Closes the window if it still exists and dispatches what is left, the quit message
// included. Returns the quit code, or -1 when no quit message came.
int CloseMainWindow(HWND window);

// Dispatches everything queued for this thread, paints included; stops at a quit message,
// which it leaves in the queue.
void PumpMessages();
// Runs the program's own message loop until the quit message or until timeoutMs passed;
// returns the quit code, or -1 on timeout.
int PumpUntilQuit(DWORD timeoutMs);
// Dispatches the pending paint now (UpdateWindow), as the loop would.
void Repaint(HWND window);

// Resizes the main window so that the image area (client area above the status bar) is
// width x height; pumps the resulting messages. False when the window would not take the size.
bool SetImageAreaSize(HWND window, int width, int height);
// Height of the status bar window.
int StatusBarHeight();

// Frames rendered through the paint cycle since ResetProgramState.
int RenderCount();
// The next `failures` renders fail as if the renderer could not get its memory.
void FailNextRenders(int failures);

// Text of one status bar part.
std::wstring StatusText(int part);
// GetMenuState of a command item of the main window's menu.
UINT MenuState(HWND window, UINT command);
bool MenuGrayed(HWND window, UINT command);
std::wstring MenuCaption(HMENU menu, UINT item, UINT byWhat);

// WM_COMMAND with the command in the low word; the mouse messages with the position in lParam.
void SendCommand(HWND window, UINT command);
void SendMouseMove(HWND window, int x, int y);
void SendMouseDown(HWND window, int x, int y);
void SendMouseUp(HWND window, int x, int y);

// Message boxes shown through shellServices.messageBox while recording: nothing is shown and
// each call answers `answer`.
struct RecordedMessageBox {
    HWND owner;
    std::wstring text;
    std::wstring caption;
    UINT flags;
};
void RecordMessageBoxes(int answer = IDOK);
const std::vector<RecordedMessageBox>& RecordedMessageBoxes();

// Drives modal dialogs of this thread from a thread timer. `step` is called once for every new
// dialog window (class "#32770": dialogs, message boxes, the common dialogs) and should fill it
// and close it. Once `watchdogMs` have passed since StartDialogDriver, every dialog still open
// is cancelled and the driver counts as failed.
typedef void (*DialogStep)(HWND dialog, void* context);
void StartDialogDriver(DialogStep step, void* context, DWORD watchdogMs = 15000);
// Stops the timer. False when the watchdog had to close a dialog.
bool StopDialogDriver();
// Dialogs the driver has seen since it started.
int DialogsSeen();

// Child control text helpers for dialog steps.
std::wstring ControlText(HWND dialog, int control);
void SetControlText(HWND dialog, int control, const std::wstring& text);
// Presses a button of a dialog as a click would (WM_COMMAND BN_CLICKED from the control).
void PressDialogButton(HWND dialog, int control);
// The caption of a window.
std::wstring WindowText(HWND window);

// The control that has the keyboard focus, by identifier: the colour box for the edit field
// inside it, 0 for the dialog itself or no focus, -1 for a window outside the dialog.
int FocusedControl(HWND dialog);
// The selection of an edit field or of a combo box's field.
struct Selection {
    DWORD start = 0;
    DWORD end = 0;
};
Selection FieldSelection(HWND dialog, int id);
bool WholeTextSelected(HWND dialog, int id);

// A pixel of the window's client area as the screen holds it (0x00BBGGRR, CLR_INVALID outside).
COLORREF WindowPixel(HWND window, int x, int y);
// The same pixel as a frame-buffer word (0x00RRGGBB).
uint32_t WindowPixelRgb(HWND window, int x, int y);

// Fixture: program state reset, message boxes recorded (answer IDOK), main window open and
// painted once. TearDown closes it and expects the quit code 0.
class MainWindowFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    HWND window = nullptr;
};
