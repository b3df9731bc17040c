#include "updates/page_document.h"

#include "home_page/builtin_page.h"

namespace malvora {

// No page document is ever stored until the update channel exists: the built-in page serves.
CurrentPage load_current_page(const std::string& settings_path) {
    (void)settings_path;
    return CurrentPage{kBuiltinPageRevision, std::string(builtin_page())};
}

}  // namespace malvora
