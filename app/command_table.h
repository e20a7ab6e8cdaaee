#pragma once

// What the main window does with a menu command identifier (the low word of WM_COMMAND).
enum CommandAction {
    COMMAND_NONE = 0,  // every identifier without a handler: only ends the mouse mode
    COMMAND_SAVEAS,
    COMMAND_COPY,      // the frame to the clipboard; ends the mouse mode too
    COMMAND_EXIT,
    COMMAND_BACK,
    COMMAND_FORWARD,
    COMMAND_SELECT_MODE,  // window zoom or move: store the mode, show its label
    COMMAND_ZOOMOUT,
    COMMAND_OPTIONS,
    COMMAND_AUTOZOOM,
};

CommandAction CommandActionOf(unsigned command);

// The mouse mode after the command has been handled, given the mode before it.
int MouseModeAfterCommand(unsigned command, int modeBefore);
