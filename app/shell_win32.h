#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

#include "render/frame_buffer.h"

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

// The real renderFrame service: RenderFrame, and on success a note of the view the frame
// buffer now holds (frameShown, shownView).
bool RenderAndNoteFrame();

// Registers the class "kivrel" (a second registration in the same process is not an error).
bool RegisterMainWindowClass(HINSTANCE instance);
// Creates the main window; null when creation failed (for instance no frame buffer).
HWND CreateMainWindow(HINSTANCE instance);
// GetMessageW / TranslateMessage / DispatchMessageW until WM_QUIT; returns its code.
int RunMessageLoop();
// The whole program: register, create, show, loop. Returns the exit code.
int RunMandelbrot(HINSTANCE instance, int showCommand);

LRESULT CALLBACK WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Status bar.
void CreateStatusBar(HWND window);
void SetStatusText(int part, const char16_t* text);
void SetStatusText(int part, const std::u16string& text);
void GetClientSize(HWND window, int* width, int* height);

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
