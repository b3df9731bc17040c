#include "profile/leftovers.h"

#include "platform/files.h"

namespace malvora {

namespace {

bool is_user_name(std::string_view name) {
    if (name.size() < 3 || name.size() > 22) return false;
    for (const char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

bool is_tag(std::string_view text) {
    if (text.size() != 16) return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// `name` is `<stem>.<tag><ending>`; gives the stem, or nothing.
std::optional<std::string_view> stem_before_tag(std::string_view name, std::string_view ending) {
    constexpr std::size_t kTag = 16;
    if (name.size() < ending.size() + kTag + 2 || name.substr(name.size() - ending.size()) != ending) return std::nullopt;
    const std::size_t tag_start = name.size() - ending.size() - kTag;
    if (name[tag_start - 1] != '.' || !is_tag(name.substr(tag_start, kTag))) return std::nullopt;
    return name.substr(0, tag_start - 1);
}

bool is_prefixed_user(std::string_view stem, std::string_view prefix) {
    return stem.substr(0, prefix.size()) == prefix && is_user_name(stem.substr(prefix.size()));
}

}  // namespace

bool is_leftover_temporary(std::string_view file_name) {
    if (file_name == "update.part") return true;
    if (auto stem = stem_before_tag(file_name, ".part")) {
        for (const std::string_view fixed : {"inicio", "machine", "ventana", "estado", "update"})
            if (*stem == fixed) return true;
        if (is_prefixed_user(*stem, "user-") || is_prefixed_user(*stem, "account-")) return true;
        constexpr std::string_view kIdentity = ".identity";
        if (stem->size() > kIdentity.size() && stem->substr(stem->size() - kIdentity.size()) == kIdentity)
            return is_prefixed_user(stem->substr(0, stem->size() - kIdentity.size()), "account-");
        return false;
    }
    if (auto stem = stem_before_tag(file_name, ".new")) return *stem == "MalvoraBrowser03" || *stem == "accounts.lock";
    return false;
}

void remove_leftover_temporaries(const std::string& profile_directory) {
    auto names = platform::list_directory(profile_directory);
    if (!names) return;
    for (const std::string& name : *names)
        if (is_leftover_temporary(name)) (void)platform::remove_file(platform::join_path(profile_directory, name));
}

}  // namespace malvora
