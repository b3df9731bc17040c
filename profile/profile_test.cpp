/*
 * Checks the choice of base folder and the reading of the start-up flags, both without touching
 * the disk: paths are only joined, and settings are parsed from literals.
 */
#include "profile/profile.h"

#include <gtest/gtest.h>

#include "platform/files.h"

namespace malvora {
namespace {

TEST(ProfileDirectory, LocalAppDataOrInstallationDirectory) {
    using platform::join_path;
    EXPECT_EQ(profile_directory("inst", std::string("base")),
              join_path(join_path("base", "MalvoraBrowser"), "perfil5-prueba"));
    EXPECT_EQ(profile_directory("inst", std::nullopt), join_path(join_path("inst", "MalvoraBrowser"), "perfil5-prueba"));
    // Set but empty is no base: it would make the profile a relative path.
    EXPECT_EQ(profile_directory("inst", std::string()), join_path(join_path("inst", "MalvoraBrowser"), "perfil5-prueba"));
}

TEST(StartupFlags, OnlyTheLiteralFalseTurnsASettingOff) {
    struct Case {
        const char* settings;
        bool eco, shield;
    };
    // Values that merely look false, such as 0, null, "" or the text "false", leave a flag on.
    // With a repeated key the last value counts, so eco false then true reads as on.
    const Case cases[] = {
        {"{}", true, true},
        {R"({"eco":false,"shield":false})", false, false},
        {R"({"shield":"false"})", true, true},
        {R"({"shield":0})", true, true},
        {R"({"shield":null,"eco":""})", true, true},
        {R"({"eco":false,"eco":true})", true, true},
        {R"({"eco":true,"shield":false})", true, false},
    };
    for (const auto& c : cases) {
        // The parse result is dereferenced unchecked, so each settings text in the table must be
        // valid JSON.
        const auto flags = startup_flags(*parse_json(c.settings));
        EXPECT_EQ(flags.eco, c.eco) << c.settings;
        EXPECT_EQ(flags.shield, c.shield) << c.settings;
    }
}

}  // namespace
}  // namespace malvora
