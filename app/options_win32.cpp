#include "app/options_win32.h"

#include "app/shell.h"
#include "app/shell_win32.h"
#include "dialogs/dialog_ids.h"
#include "dialogs/options.h"
#include "render/palette.h"
#include "render/cpu.h"
#include "render/render_settings.h"

#include <string>

OptionsDialogProbes optionsDialogProbes = {HasSse, HasSse2, HasAvx, HasAvx2};

namespace {

// What the open dialog showed, for telling edited fields from untouched ones; and what a
// confirmed dialog asks for, until the command applies it. One modal dialog at a time.
OptionsShown shownOptions;
RenderSettings confirmedOptions;
bool optionsConfirmed = false;
// What the user left in a confirmed dialog, shown again when its frame could not be had.
OptionsInput confirmedInput;
bool reopenWithInput = false;

const wchar_t* Wide(const std::u16string& text)
{
    return reinterpret_cast<const wchar_t*>(text.c_str());
}

// The view fields hold the deep method's long corners; the core keeps what a 16-character
// field held for the other methods.
std::u16string DialogText(HWND dialog, int id)
{
    const bool viewField = id == IDC_XMIN || id == IDC_XMAX || id == IDC_YMIN || id == IDC_YMAX;
    wchar_t buffer[1024] = {};
    GetDlgItemTextW(dialog, id, buffer, viewField ? 1024 : 16);
    return std::u16string(reinterpret_cast<const char16_t*>(buffer));
}

struct FieldId {
    std::u16string OptionsTexts::*field;
    int id;
};
const FieldId fieldIds[] = {
    {&OptionsTexts::xMin, IDC_XMIN},     {&OptionsTexts::xMax, IDC_XMAX},   {&OptionsTexts::yMin, IDC_YMIN},
    {&OptionsTexts::yMax, IDC_YMAX},     {&OptionsTexts::width, IDC_WIDTH}, {&OptionsTexts::height, IDC_HEIGHT},
    {&OptionsTexts::threads, IDC_THREADS},
};

void ShowTexts(HWND dialog, const OptionsTexts& texts)
{
    for (const FieldId& f : fieldIds) SetDlgItemTextW(dialog, f.id, Wide(texts.*f.field));
}

// The method buttons are one Tab stop, the checked button, or the first enabled one when none
// is checked (then Tab still reaches the group).
void MarkMethodTabStop(HWND dialog, int checkedButton)
{
    int stop = checkedButton;
    for (int method = 0; method < methodCount && stop == 0; ++method) {
        if (shownOptions.buttonEnabled[method]) stop = MethodButtonId(method);
    }
    for (int method = 0; method < methodCount; ++method) {
        HWND button = GetDlgItem(dialog, MethodButtonId(method));
        LONG_PTR style = GetWindowLongPtrW(button, GWL_STYLE) & ~static_cast<LONG_PTR>(WS_TABSTOP);
        if (MethodButtonId(method) == stop) style |= WS_TABSTOP;
        SetWindowLongPtrW(button, GWL_STYLE, style);
    }
}

void InitOptionsDialog(HWND dialog)
{
    const MethodSupport support = {optionsDialogProbes.hasSse(), optionsDialogProbes.hasSse2(),
                                   optionsDialogProbes.hasAvx(), optionsDialogProbes.hasAvx2()};
    // What the dialog shows is always loaded from the settings, so that untouched fields keep
    // their exact values; a reopened dialog then gets the user's texts over it.
    shownOptions = LoadOptions(renderSettings, support);
    HWND colors = GetDlgItem(dialog, IDC_COLORS);
    for (const char16_t* entry : colorEntries)
        SendMessageW(colors, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(reinterpret_cast<const wchar_t*>(entry)));
    SendMessageW(colors, CB_SETCURSEL, shownOptions.colorIndex, 0);
    HWND schemes = GetDlgItem(dialog, IDC_SCHEME);
    for (const char16_t* name : colorSchemeNames)
        SendMessageW(schemes, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(reinterpret_cast<const wchar_t*>(name)));
    SendMessageW(schemes, CB_SETCURSEL, shownOptions.schemeIndex, 0);
    ShowTexts(dialog, shownOptions.texts);
    for (int method = 0; method < methodCount; ++method)
        EnableWindow(GetDlgItem(dialog, MethodButtonId(method)), shownOptions.buttonEnabled[method] ? TRUE : FALSE);
    int checkedButton = shownOptions.methodButton;
    if (reopenWithInput) {
        ShowTexts(dialog, confirmedInput.texts);
        SendMessageW(colors, CB_SETCURSEL, confirmedInput.colorIndex, 0);
        SetDlgItemTextW(dialog, IDC_COLORS, Wide(confirmedInput.colorText));
        checkedButton = 0;
        for (int method = 0; method < methodCount && checkedButton == 0; ++method) {
            if (confirmedInput.buttonChecked[method]) checkedButton = MethodButtonId(method);
        }
    }
    if (checkedButton != 0) SendDlgItemMessageW(dialog, checkedButton, BM_SETCHECK, BST_CHECKED, 0);
    MarkMethodTabStop(dialog, checkedButton);
    PlaceDialogAtOwnerClient(dialog);
}

// The field the user must correct gets the focus with its text selected.
void SelectField(HWND dialog, int id)
{
    HWND field = GetDlgItem(dialog, id);
    if (!field) return;
    SetFocus(field);
    if (id == IDC_COLORS) {
        SendMessageW(field, CB_SETEDITSEL, 0, MAKELPARAM(0, -1));
    } else {
        SendMessageW(field, EM_SETSEL, 0, -1);
    }
}

// False, with a message box naming the field and the reason and that field selected, when the
// dialog cannot be confirmed as it stands; the dialog then stays open.
bool ConfirmOptionsDialog(HWND dialog)
{
    OptionsInput input{};
    for (const FieldId& f : fieldIds) input.texts.*f.field = DialogText(dialog, f.id);
    input.colorIndex = static_cast<int>(SendDlgItemMessageW(dialog, IDC_COLORS, CB_GETCURSEL, 0, 0));
    input.colorText = DialogText(dialog, IDC_COLORS);
    input.schemeIndex = static_cast<int>(SendDlgItemMessageW(dialog, IDC_SCHEME, CB_GETCURSEL, 0, 0));
    for (int method = 0; method < methodCount; ++method)
        input.buttonChecked[method] = IsDlgButtonChecked(dialog, MethodButtonId(method)) == BST_CHECKED;
    OptionsRefusal refusal{};
    if (!CheckOptions(input, shownOptions, renderSettings, &refusal)) {
        shellServices.messageBox(dialog, Wide(refusal.text), L"Message", MB_OK | MB_ICONEXCLAMATION);
        SelectField(dialog, refusal.field);
        return false;
    }
    confirmedOptions = StoreOptions(input, shownOptions, renderSettings);
    confirmedInput = input;
    optionsConfirmed = true;
    return true;
}

// A size without a frame buffer is refused as a whole: the old frame, size and view stay.
bool ApplyOptions(HWND window, const RenderSettings& stored)
{
    if (!CommitOptions(stored, shellServices.createFrameBuffer, shownState.frameShown)) return false;
    needsRecompute = 1;
    InvalidateRect(window, nullptr, TRUE);
    return true;
}

}  // namespace

void PlaceDialogAtOwnerClient(HWND dialog)
{
    HWND owner = GetWindow(dialog, GW_OWNER);
    if (!owner) return;
    POINT origin = {0, 0};
    ClientToScreen(owner, &origin);
    RECT frame;
    GetWindowRect(dialog, &frame);
    if (frame.left != origin.x || frame.top != origin.y)
        SetWindowPos(dialog, nullptr, origin.x, origin.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL FocusFieldWithSelection(HWND dialog, int id)
{
    HWND field = GetDlgItem(dialog, id);
    if (!field) return TRUE;
    SetFocus(field);
    SendMessageW(field, EM_SETSEL, 0, -1);
    return FALSE;
}

INT_PTR CALLBACK OptionsDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_INITDIALOG) {
        InitOptionsDialog(dialog);
        // Reopened after the frame could not be had: the size is what needs changing.
        return FocusFieldWithSelection(dialog, reopenWithInput ? IDC_WIDTH : IDC_XMIN);
    }
    if (message != WM_COMMAND) return FALSE;
    switch (LOWORD(wParam)) {
    case IDOK:
        if (ConfirmOptionsDialog(dialog)) EndDialog(dialog, IDOK);
        return TRUE;
    case IDCANCEL:
        EndDialog(dialog, 0);
        return FALSE;
    case IDC_DEFAULTS:
        SetOptionsDefaults(&shownOptions);
        for (const FieldId& f : fieldIds) {
            if (f.id != IDC_THREADS) SetDlgItemTextW(dialog, f.id, Wide(shownOptions.texts.*f.field));
        }
        return FALSE;
    default:
        return FALSE;
    }
}

void RunOptionsCommand(HWND window)
{
    reopenWithInput = false;
    for (;;) {
        optionsConfirmed = false;
        INT_PTR result = DialogBoxParamW(GetModuleHandleW(nullptr), L"ALLSET_DLG", window, OptionsDlgProc, 0);
        if (result == 0) break;
        // A dialog that could not be shown counts as confirmed with the settings as they are.
        if (!optionsConfirmed) {
            if (!ApplyOptions(window, renderSettings)) ShowOutOfMemoryMessage(window);
            break;
        }
        if (ApplyOptions(window, confirmedOptions)) break;
        // The memory was not there after all: the user gets the dialog back as it was left.
        ShowOutOfMemoryMessage(window);
        reopenWithInput = true;
    }
    reopenWithInput = false;
}
