// page_signer: the maker's tool for the home-page update channel.
//
//   page_signer make-key SECRET_KEY_FILE
//   page_signer sign SECRET_KEY_FILE PAGE_HTML VERSION OUTPUT_JSON
//   page_signer verify PUBLIC_KEY_HEX DOCUMENT_JSON
//
// Exit codes: 0 done (verify: the document is valid), 1 the operation failed (verify: the
// document is rejected), 2 a usage error.

#include <cstdio>
#include <string>
#include <vector>

#include "base/text.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/whole_file.h"
#include "tools/page_signer/page_signing.h"

namespace {

using namespace malvora;

constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

// Writes the bytes by length and not as a format string, so a percent sign in a path is printed as
// it stands.
void print(std::FILE* stream, const std::string& text) { std::fwrite(text.data(), 1, text.size(), stream); }

// Gives the exit code back so that a caller can report and leave in one statement.
int fail(const std::string& text) {
    print(stderr, "page_signer: " + text + "\n");
    return kFailed;
}

// Goes to stderr, which leaves stdout to the results of make-key and verify.
int usage() {
    print(stderr,
          "usage:\n"
          "  page_signer make-key SECRET_KEY_FILE\n"
          "      writes a new signing key (owner-only, never over an existing file) and\n"
          "      prints its public key, the value for MALVORA_CHANNEL_PUBLIC_KEY\n"
          "  page_signer sign SECRET_KEY_FILE PAGE_HTML VERSION OUTPUT_JSON\n"
          "      writes the page document of PAGE_HTML at VERSION (500 or more)\n"
          "  page_signer verify PUBLIC_KEY_HEX DOCUMENT_JSON\n"
          "      says whether the launcher built with that key accepts the document\n");
    return kUsage;
}

// Stdout gets nothing but the public key in hexadecimal and a newline, so a script can capture it,
// and only after the secret key file has been written.
int make_key(const std::string& secret_path) {
    auto public_key = page_signing::make_key_file(secret_path);
    if (!public_key) return fail(secret_path + ": " + public_key.error().text());
    print(stdout, to_hex(public_key->data(), public_key->size()) + "\n");
    return kDone;
}

// The output is written last, once the version, key and page have all been accepted, so a refusal
// before that leaves an existing output file untouched.
int sign(const std::string& secret_path, const std::string& html_path, const std::string& version_text,
         const std::string& output_path) {
    // Checked before any file is opened: "499" is too small and "0500" has a leading zero.
    auto version = page_signing::parse_version(version_text);
    if (!version) return fail("the version must be a whole number of at least 500 without leading zeros");
    auto key = page_signing::read_key_file(secret_path);
    if (!key) return fail(secret_path + ": " + key.error().text());
    auto html = platform::read_file(html_path);
    if (!html) return fail(html_path + ": " + html.error().text());
    auto document = page_signing::sign_page_document(*html, *version, *key);
    if (!document) return fail(html_path + ": " + document.error().text());
    if (Status written = platform::write_file(output_path, *document); !written)
        return fail(output_path + ": " + written.error().text());
    return kDone;
}

// Both verdicts go to stdout, while a malformed key or an absent file is reported on stderr. An
// absent file and a rejected document share exit code 1, so only the stream and the text tell them
// apart.
int verify(const std::string& public_key_text, const std::string& document_path) {
    auto key = page_signing::parse_public_key(public_key_text);
    if (!key) {
        print(stderr, "page_signer: the public key must be 64 hexadecimal digits\n");
        return kUsage;
    }
    // load_page_document gives no reason when it returns nothing, so without this check a mistyped
    // path would be reported as a rejected document.
    if (!platform::file_exists(document_path)) return fail(document_path + ": no such file");
    auto document = load_page_document(document_path, *key);
    if (!document) {
        print(stdout, "rejected: " + document_path + " is not a page document signed by this key\n");
        return kFailed;
    }
    // The size is in bytes of UTF-8, not in characters.
    print(stdout, "valid: version " + std::to_string(document->version) + ", " +
                      std::to_string(document->html.size()) + " bytes of html\n");
    return kDone;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args = platform::process_arguments(argc, argv);
    // The counts include the program name: sign needs 6, made of the program, the command and four
    // operands. Each count is tested before args[1] is read, so a call without arguments falls
    // through to the usage text, as does one with an operand too many.
    if (args.size() == 3 && args[1] == "make-key") return make_key(args[2]);
    if (args.size() == 6 && args[1] == "sign") return sign(args[2], args[3], args[4], args[5]);
    if (args.size() == 4 && args[1] == "verify") return verify(args[2], args[3]);
    return usage();
}
