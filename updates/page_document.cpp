#include "updates/page_document.h"

#include "home_page/builtin_page.h"

namespace malvora {

std::string_view CurrentPage::html() const { return stored_html ? std::string_view(*stored_html) : builtin_page(); }

// No page document is ever stored until the update channel exists: the built-in page serves.
CurrentPage load_current_page(const std::string& settings_path) {
    (void)settings_path;
    return CurrentPage{kBuiltinPageRevision, std::nullopt};
}

}  // namespace malvora
