/*
 * Checks the parts of the launcher that can be tested without starting a process: the engine's
 * command line, the Spanish texts built for the user and the digit order of the home token. Each
 * test calls the function directly with fixed input and compares the whole result, so a change in
 * wording, order or padding fails here. The tests share no state and can run in any order.
 */
#include "launcher/engine.h"

#include <gtest/gtest.h>

#include "launcher/home_token.h"
#include "launcher/single_instance.h"
#include "launcher/startup_failure.h"
#include "platform/files.h"

namespace malvora {
namespace {

TEST(EngineCommand, ThreeSwitchesInOrder) {
    const std::string install = platform::join_path("root", "Malvora");
    const std::string profile = platform::join_path("users", "perfil");
    // Both values are tried because a shield that is off is still passed on, as "=0", and not left
    // out.
    for (bool shield : {true, false}) {
        const auto command = engine_command(install, Profile(profile), "http://127.0.0.1:5/inicio/ab", shield);
        EXPECT_EQ(command.working_directory, platform::join_path(install, "chromium"));
        // Only the folder is compared, since the program's file name depends on the platform.
        EXPECT_EQ(platform::parent_path(command.program), command.working_directory);
        const std::vector<std::string> expected = {
            "--malvora-home=http://127.0.0.1:5/inicio/ab",
            "--malvora-profile=" + platform::join_path(profile, "chromium"),
            shield ? "--malvora-filter=1" : "--malvora-filter=0",
        };
        // Comparing whole vectors also catches an extra, missing or reordered switch.
        EXPECT_EQ(command.args, expected);
        EXPECT_FALSE(command.environment.has_value());  // inherited unchanged
    }
}

TEST(EngineExitError, DecimalOrHexadecimalStatus) {
    struct Case {
        std::uint32_t code;
        const char* text;
    };
    // 0x7fffffff and 0x80000000 lie on either side of the top-bit test: the first is the largest
    // code written in decimal, the next one up switches to hexadecimal.
    const Case cases[] = {
        {1, "Chromium terminó con exit code: 1."},
        {3, "Chromium terminó con exit code: 3."},
        {0x7fffffff, "Chromium terminó con exit code: 2147483647."},
        {0x80000000, "Chromium terminó con exit code: 0x80000000."},
        {0xc0000005, "Chromium terminó con exit code: 0xc0000005."},
    };
    for (const auto& c : cases) EXPECT_EQ(engine_exit_error(c.code).text(), c.text);
}

TEST(StartupFailureText, ThreeLinesWithTheErrorInTheMiddle) {
    // An OS error brings its number along in its text, the random source error below does not; the
    // frame around both stays the same.
    EXPECT_EQ(startup_failure_text(Error::os(2, "File not found.")),
              "No se pudo iniciar Malvora.\nFile not found. (os error 2)\nVolvé a instalar la aplicación si faltan archivos.");
    EXPECT_EQ(startup_failure_text(Error::random_source("unexpected situation")),
              "No se pudo iniciar Malvora.\nunexpected situation\nVolvé a instalar la aplicación si faltan archivos.");
}

// What the launcher says to the user, each text written out here byte for byte as the user
// reads it, never taken from the constant that the program shows.
TEST(LauncherTexts, EveryTextTheUserReadsAsWritten) {
    const struct {
        const char* what;
        std::string shown;
        const char* written;
    } cases[] = {
        {"the start-up failure box", startup_failure_text(Error::random_source("unexpected situation")),
         "No se pudo iniciar Malvora.\nunexpected situation\nVolvé a instalar la aplicación si faltan archivos."},
        {"the notice of a launcher open in another session", kOpenInAnotherSession,
         "Malvora ya está abierto con este perfil en otra sesión.\nCerralo en esa sesión para abrirlo acá."},
        {"an engine's abnormal end", engine_exit_error(1).text(), "Chromium terminó con exit code: 1."},
        {"an engine's crash", engine_exit_error(0xc0000005).text(), "Chromium terminó con exit code: 0xc0000005."},
    };
    for (const auto& c : cases) EXPECT_EQ(c.shown, c.written) << c.what;
}

TEST(HomeToken, LittleEndianInteger32LowercaseDigits) {
    std::array<std::uint8_t, 16> bytes{};
    EXPECT_EQ(home_token(bytes), std::string(32, '0'));
    bytes[0] = 0x01;  // least significant byte
    EXPECT_EQ(home_token(bytes), "00000000000000000000000000000001");
    // The last byte supplies the two leading digits; without the reversal the result would start
    // with "01" and end with "ab".
    bytes[15] = 0xAB;
    EXPECT_EQ(home_token(bytes), "ab000000000000000000000000000001");
}

}  // namespace
}  // namespace malvora
