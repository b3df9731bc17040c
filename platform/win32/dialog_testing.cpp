#include "platform/win32/win32.h"

#include <vector>

#include "platform/dialog_testing.h"
#include "platform/win32/window_handle.h"

namespace malvora::platform {

namespace {

using win32::as_hwnd;
using win32::as_ref;

// The letters Windows averages to find a dialog's horizontal base unit.
constexpr wchar_t kLatinLetters[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// A string of an OUTLINETEXTMETRICW, which holds offsets from its own start.
std::string outline_string(const std::vector<char>& block, PSTR offset) {
    const auto at = reinterpret_cast<std::uintptr_t>(offset);
    if (at == 0 || at >= block.size()) return {};
    return win32::to_utf8(reinterpret_cast<const wchar_t*>(block.data() + at));
}

// Each control's text, asked of the control itself: another process's control answers
// WM_GETTEXT through the system, which GetWindowTextW does not ask. A control that hangs is
// passed over after a second.
std::string control_text(HWND control) {
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(control, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 1000, &length) || length == 0)
        return {};
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    DWORD_PTR copied = 0;
    if (!SendMessageTimeoutW(control, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                             SMTO_ABORTIFHUNG, 1000, &copied))
        return {};
    text.resize(static_cast<std::size_t>(copied));
    return win32::to_utf8(text);
}

BOOL CALLBACK collect_control(HWND control, LPARAM context) {
    auto* found = reinterpret_cast<std::vector<ControlText>*>(context);
    ControlText entry;
    wchar_t name[256];
    const int name_length = GetClassNameW(control, name, static_cast<int>(sizeof name / sizeof name[0]));
    if (name_length > 0) entry.class_name = win32::to_utf8(std::wstring_view(name, static_cast<std::size_t>(name_length)));
    entry.text = control_text(control);
    entry.visible = IsWindowVisible(control) != FALSE;
    found->push_back(std::move(entry));
    return TRUE;
}

struct TitleSearch {
    std::wstring part;
    HWND found = nullptr;
};

BOOL CALLBACK match_title(HWND window, LPARAM context) {
    auto* search = reinterpret_cast<TitleSearch*>(context);
    if (!IsWindowVisible(window)) return TRUE;
    wchar_t title[512];
    const int length = GetWindowTextW(window, title, static_cast<int>(sizeof title / sizeof title[0]));
    if (length <= 0) return TRUE;
    if (std::wstring_view(title, static_cast<std::size_t>(length)).find(search->part) == std::wstring_view::npos)
        return TRUE;
    search->found = window;
    return FALSE;
}

}  // namespace

Result<RealisedFont> dialog_font(const std::string& face, int points, bool bold) {
    const HDC screen = GetDC(nullptr);
    if (screen == nullptr) return win32::last_os_error();
    RealisedFont font;
    font.pixels_per_inch = GetDeviceCaps(screen, LOGPIXELSY);
    // A dialog asks for its font as CreateDialog does: the height in points, as pixels of the
    // screen's resolution, negative for the character height.
    LOGFONTW request{};
    request.lfHeight = -MulDiv(points, font.pixels_per_inch, 72);
    request.lfWeight = bold ? FW_BOLD : FW_NORMAL;
    request.lfCharSet = DEFAULT_CHARSET;
    const std::wstring wide_face = win32::to_utf16(face);
    wide_face.copy(request.lfFaceName, LF_FACESIZE - 1);
    const HFONT handle = CreateFontIndirectW(&request);
    if (handle == nullptr) {
        ReleaseDC(nullptr, screen);
        return win32::last_os_error();
    }
    const HGDIOBJ previous = SelectObject(screen, handle);
    wchar_t selected[LF_FACESIZE];
    const int face_length = GetTextFaceW(screen, LF_FACESIZE, selected);
    if (face_length > 0) font.face = win32::to_utf8(std::wstring_view(selected, static_cast<std::size_t>(face_length - 1)));
    TEXTMETRICW metrics{};
    GetTextMetricsW(screen, &metrics);
    font.weight = metrics.tmWeight;
    font.height = metrics.tmHeight;
    font.ascent = metrics.tmAscent;
    font.descent = metrics.tmDescent;
    font.average_width = metrics.tmAveCharWidth;
    SIZE letters{};
    GetTextExtentPoint32W(screen, kLatinLetters, 52, &letters);
    font.base_width = (letters.cx / 26 + 1) / 2;
    font.base_height = metrics.tmHeight;
    const UINT outline_size = GetOutlineTextMetricsW(screen, 0, nullptr);
    if (outline_size >= sizeof(OUTLINETEXTMETRICW)) {
        std::vector<char> block(outline_size);
        auto* outline = reinterpret_cast<OUTLINETEXTMETRICW*>(block.data());
        if (GetOutlineTextMetricsW(screen, outline_size, outline)) {
            font.family = outline_string(block, outline->otmpFamilyName);
            font.full_name = outline_string(block, outline->otmpFullName);
        }
    }
    SelectObject(screen, previous);
    DeleteObject(handle);
    ReleaseDC(nullptr, screen);
    return font;
}

std::optional<WindowRef> find_window_titled(const std::string& title_part) {
    TitleSearch search{win32::to_utf16(title_part)};
    EnumWindows(match_title, reinterpret_cast<LPARAM>(&search));
    if (search.found == nullptr) return std::nullopt;
    return as_ref(search.found);
}

std::vector<ControlText> control_texts(WindowRef window) {
    std::vector<ControlText> found;
    EnumChildWindows(as_hwnd(window), collect_control, reinterpret_cast<LPARAM>(&found));
    return found;
}

}  // namespace malvora::platform
