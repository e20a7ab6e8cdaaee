#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "app/status_text.h"
#include "render/frame_buffer.h"
#include "render/render_frame.h"

// Win32 half of the shell state.
extern HWND StatusBar;         // null until WM_CREATE made it
extern HINSTANCE appInstance;  // read from the window at every message
extern HWND mainWindow;        // null until CreateWindowExW returned

// Platform calls that tests replace: the processor probe, frame-buffer creation, the frame
// renderer and message boxes. ResetShellServices restores the real ones.
struct ShellServices {
    bool (*hasSse)();
    bool (*createFrameBuffer)(FrameBuffer* buffer, int32_t width, int32_t height);
    bool (*renderFrame)();
    int (*messageBox)(HWND owner, const wchar_t* text, const wchar_t* caption, UINT flags);
};
extern ShellServices shellServices;
void ResetShellServices();

// The real renderFrame service: RenderFrame, and on success a note of what the frame buffer
// now shows (NoteShownFrame).
bool RenderAndNoteFrame();

// Registers the class "kivrel" (a second registration in the same process is not an error).
bool RegisterMainWindowClass(HINSTANCE instance);
// Creates the main window; null when creation failed (for instance no frame buffer).
HWND CreateMainWindow(HINSTANCE instance);
// One message of the main loop: a shortcut key (Ctrl+S, Ctrl+C, Alt+Left, Alt+Right) becomes
// its menu command, anything else is translated and dispatched.
void DispatchLoopMessage(MSG* message);
// GetMessageW and DispatchLoopMessage until WM_QUIT; returns its code.
int RunMessageLoop();
// The whole program: register, create, show, loop. Returns the exit code.
int RunMandelbrot(HINSTANCE instance, int showCommand);

LRESULT CALLBACK WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Status bar.
void CreateStatusBar(HWND window);
void SetStatusText(int part, const char16_t* text);
void SetStatusText(int part, const std::u16string& text);
void GetClientSize(HWND window, int* width, int* height);
// Height of the image area, the client area above the status bar, into which the frame is drawn
// and in which the mouse points.
int WindowImageHeight();

// Message handlers of WndProc.
void OnPaint(HWND window);
void OnCommand(HWND window, WPARAM wParam);
void OnMouseMove(HWND window, LPARAM lParam);
void OnLButtonDown(HWND window, LPARAM lParam);
void OnLButtonUp(HWND window, LPARAM lParam);
void OnCaptureChanged(HWND window, LPARAM lParam);
void OnMouseWheel(HWND window, WPARAM wParam, LPARAM lParam);

// View history commands and the Back / Forward menu items.
void RunHistoryBack(HWND window);
void RunHistoryForward(HWND window);
void UpdateHistoryMenu(HWND window);

// Asks for a repaint of the whole client area, background erased.
void InvalidateMainWindow(HWND window);

// The "not enough memory" box of the frame-buffer failures.
void ShowOutOfMemoryMessage(HWND owner);

// The window while a frame is rendered or an exploration runs ("held"): the window procedure
// runs no command, menu or navigation, paints only show the frame buffer, keyboard and mouse
// input is dropped, Esc (any key in an exploration) cancels the frame and a close waits for
// the frame to end.
struct FrameHold {
    int depth;             // holds in force; the window is held while above 0
    bool anyKeyCancels;    // an exploration: every key press stops, not only Esc
    bool cancelRequested;  // asked during the present frame (or the run, in an exploration)
    bool closeRequested;   // the window closes once the hold ends
    bool cancelled;        // the last frame rendered ended by a cancel
    bool quitPending;      // a quit message taken off the queue, put back when the hold ends
    int quitCode;
    ProgressDisplay progress;
    std::u16string progressText;  // what part 8 shows now
};
extern FrameHold frameHold;

// Starts and ends a hold. The end of the last one puts back a quit message and closes the
// window when a close was asked for meanwhile.
void HoldWindow();
void ReleaseHold(HWND window);

// Takes every message waiting for this thread and treats it as the held window does. True
// when a key asked to stop (Esc, or any key press when anyKeyStops) or a close came.
bool ServeHeldMessages(HWND window, bool anyKeyStops);

// The window procedure's part while held: true, with its result, for the messages it takes.
bool HandleHeldMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

// RenderFrameServing with the window held and served; notes in frameHold.cancelled whether the
// frame was cancelled, and keeps part 8's progress text.
FrameOutcome RenderHoldingWindow();

// A frame did not come: the settings, history and frame buffer of the frame in view are put
// back (RestoreShownFrame) and parts 0-5 and 7 show them again. False before the first frame.
bool RestoreShownStatus();

// Part 8, written only when it changes.
void SetProgressText(const std::u16string& text);

// WM_ERASEBKGND: fills with the white background only what neither the frame nor the status
// bar covers. True: the background counts as erased.
bool EraseAroundFrame(HWND window, HDC dc);
// Stretches the frame buffer over the client area above the status bar.
void StretchFrameBuffer(HDC dc);
// A whole paint that only shows the frame buffer.
void PaintFrameBuffer(HWND window);

// The picture the window shows, as Save As and Copy take it: a frame asked for and not drawn
// yet (a command queued behind the options dialog's OK) is made first, so the file or the
// clipboard holds what is then on the screen, never a new buffer that holds nothing yet.
const FrameBuffer& PictureInView(HWND window);
