/*
 * Sorts menu identifiers into actions and derives the mouse mode that follows each command. Both
 * functions are pure lookups without state, and the second builds on the first, so a new command
 * needs its case in CommandActionOf before either knows it.
 */
#include "app/command_table.h"

#include "app/commands.h"
#include "nav/navigation.h"

// A mode command's identifier is stored as the mouse mode itself.
static_assert(IDM_ZOOMWINDOW == MOUSE_ZOOMWINDOW && IDM_MOVE == MOUSE_MOVE && IDM_ZOOMOUT == MOUSE_ZOOMOUT,
              "mouse modes and their menu commands share their numbers");

CommandAction CommandActionOf(unsigned command)
{
    switch (command) {
    case IDM_SAVEAS:
        return COMMAND_SAVEAS;
    case IDM_EXIT:
        return COMMAND_EXIT;
    case IDM_COPY:
        return COMMAND_COPY;
    case IDM_BACK:
        return COMMAND_BACK;
    case IDM_FORWARD:
        return COMMAND_FORWARD;
    case IDM_ZOOMWINDOW:
    case IDM_MOVE:
        return COMMAND_SELECT_MODE;
    case IDM_ZOOMOUT:
        return COMMAND_ZOOMOUT;
    case IDM_OPTIONS:
        return COMMAND_OPTIONS;
    case IDM_AUTOZOOM:
        return COMMAND_AUTOZOOM;
    default:
        return COMMAND_NONE;
    }
}

// With mode 1220 before, IDM_MOVE gives 1230, IDM_COPY gives 0 and IDM_BACK leaves 1220.
int MouseModeAfterCommand(unsigned command, int modeBefore)
{
    switch (CommandActionOf(command)) {
    case COMMAND_SELECT_MODE:
    case COMMAND_ZOOMOUT:
        return static_cast<int>(command);
    case COMMAND_NONE:
    case COMMAND_COPY:
        return 0;
    default:
        return modeBefore;
    }
}
