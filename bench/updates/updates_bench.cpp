// The cost of serving a stored page document, which is read and verified on every request:
//
//  1. rendering the home page with a 500,000-byte stored portada.json next to the built-in page;
//  2. the Ed25519 check (libsodium, as the launcher runs it) next to openssl over the same
//     500,000-byte signed message, and on a short message next to `openssl speed ed25519`;
//  3. the home server's request rate serving the stored document against nginx serving the
//     same bytes (one worker, one request per connection, rounds taken in turn).
//
//   build/linux/bin/updates_bench [requests-per-round] [rounds]
//
// The stored document is signed with a key made for the run; the server context is given
// that key as its channel key. openssl is Debian's command (the `openssl` package); nginx is
// /usr/sbin/nginx.

#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/json.h"
#include "base/text.h"
#include "bench/scratch_directory.h"
#include "home_page/builtin_page.h"
#include "home_server/listener.h"
#include "home_server/native_state.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/sockets.h"
#include "platform/whole_file.h"
#include "profile/profile_files.h"
#include "tests/nginx_peer.h"
#include "tests/running_launcher.h"
#include "updates/page_document.h"
#include "updates/page_document_reader.h"

using namespace malvora;

namespace {

// The path is absolute, so main can test that the file exists before anything is timed and the
// search path plays no part.
constexpr const char* kOpenssl = "/usr/bin/openssl";
// The last path segment of the page. The server context, the request line and the name of the file
// nginx serves are all built from it, so they must go on sharing one value.
const std::string kToken = "5f0c1d2e3a4b59687766554433221100";

// Set once nginx has been started: a failure afterwards stops it rather than leaving it running.
std::string nginx_dir_to_quit;

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "updates_bench: %s\n", what.c_str());
    if (!nginx_dir_to_quit.empty()) test_support::quit_nginx(nginx_dir_to_quit);
    std::exit(1);
}

// The value, or the end of the benchmark with `what` and the error.
template <class T>
T or_fail(Result<T> result, const std::string& what) {
    // The error is read before the value is touched; past this line the result holds a value,
    // which is moved out rather than copied.
    if (!result) fail(what + ": " + result.error().text());
    return std::move(*result);
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double time_per_call_us(std::size_t count, const auto& call) {
    const auto start = Clock::now();
    for (std::size_t i = 0; i < count; ++i) call();
    return seconds_since(start) * 1e6 / static_cast<double>(count);
}

// ---- the page document -------------------------------------------------------------------

struct Signer {
    // A key pair made in the constructor, which therefore needs sodium_init() to have succeeded.
    // The public half goes into the server context, so documents signed here pass the page check.
    PagePublicKey public_key{};
    unsigned char secret_key[64];
    Signer() { crypto_sign_keypair(public_key.data(), secret_key); }
    PageSignature sign(const std::string& message) const {
        PageSignature sig;
        crypto_sign_detached(sig.data(), nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                             message.size(), secret_key);
        return sig;
    }
    std::string document(std::uint64_t version, const std::string& html) const {
        // The signature covers page_signed_message(version, html), not the JSON text, so the
        // layout of the JSON can change without a new signature. The version in the message and
        // the one stored in the document must be the same.
        const PageSignature sig = sign(page_signed_message(version, html));
        Json doc = Json::object();
        doc["html"] = html;
        doc["sig"] = to_hex(sig.data(), sig.size());
        doc["version"] = version;
        return to_compact_json(doc);
    }
};

// The built-in page with a comment inside its body grown until the document is exactly
// `size` bytes: a page of the largest accepted size that still looks like the real one.
std::string document_of_size(const Signer& signer, std::size_t size, std::uint64_t version) {
    const std::string page(builtin_page());
    // The padding comment goes in at this position, just ahead of the tag.
    const std::size_t body = page.find("<body");
    if (body == std::string::npos) fail("the built-in page has no <body>");
    auto make = [&](std::size_t padding) {
        std::string html = page;
        html.insert(body, "<!--" + std::string(padding, 'x') + "-->");
        return signer.document(version, html);
    };
    // The size with an empty comment is the base. Each added 'x' needs no JSON escape and the
    // hexadecimal signature has a fixed length, so one byte of padding adds exactly one byte to
    // the document: with a base of 60,000, a size of 500,000 takes 440,000 of them.
    const std::size_t base = make(0).size();
    if (base > size) fail("the built-in page is larger than the document asked for");
    std::string doc = make(size - base);
    // Guards that one-for-one rule; it would break if the padding character needed escaping.
    if (doc.size() != size) fail("document size " + std::to_string(doc.size()));
    return doc;
}

// ---- openssl -------------------------------------------------------------------------------

std::string base64(const std::string& bytes) {
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    // libsodium's encoded length counts a closing NUL, which must not end up inside the PEM text.
    // The 44 bytes of a public key give 60 characters and the NUL, so 61 shrinks to 60.
    out.resize(out.size() - 1);
    return out;
}

// The SubjectPublicKeyInfo of an Ed25519 key: a fixed 12-byte prefix, then the key.
std::string public_key_pem(const PagePublicKey& key) {
    // The length is passed explicitly because the prefix ends in a zero byte, where construction
    // from a plain C string would stop one byte short.
    std::string der("\x30\x2a\x30\x05\x06\x03\x2b\x65\x70\x03\x21\x00", 12);
    der.append(reinterpret_cast<const char*>(key.data()), key.size());
    return "-----BEGIN PUBLIC KEY-----\n" + base64(der) + "\n-----END PUBLIC KEY-----\n";
}

// Runs a program to its end and gives its exit code, with standard output in `out` and standard
// error in `out`.err. Failing to start or to wait ends the benchmark; a nonzero exit code is left
// to the caller to judge.
std::uint32_t run_program(const std::string& program, const std::vector<std::string>& args, const std::string& out) {
    platform::ProcessSpec command;
    command.program = program;
    command.args = args;
    command.stdout_path = out;
    command.stderr_path = out + ".err";
    auto process = platform::start_process(command);
    if (!process) fail("cannot start " + program + ": " + process.error().text());
    auto code = process->wait();
    if (!code) fail("wait: " + code.error().text());
    return *code;
}

// An `openssl pkeyutl -verify` command for `message` under `name` in `dir`.
std::vector<std::string> openssl_verify_args(const std::string& dir, const std::string& name, const std::string& message,
                                             const PageSignature& sig, const PagePublicKey& key) {
    // The three files are written here, once, so the timed runs only read them. `name` keeps the
    // big and the short message apart in the same folder.
    const std::string msg = dir + "/" + name + ".msg", sigfile = dir + "/" + name + ".sig",
                      pem = dir + "/" + name + ".pem";
    (void)platform::write_file(msg, message);
    (void)platform::write_file(sigfile, std::string(reinterpret_cast<const char*>(sig.data()), sig.size()));
    (void)platform::write_file(pem, public_key_pem(key));
    // With -rawin openssl takes the message itself instead of a digest, as Ed25519 needs. The
    // argument list can be run again and again, since verifying changes none of the files.
    return {"pkeyutl", "-verify", "-pubin", "-inkey", pem, "-rawin", "-in", msg, "-sigfile", sigfile};
}

// Sorts its own copy, so the caller's order stays. For an even count it takes the upper of the two
// middle values: of 100 runs, the 51st smallest. The list must not be empty.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Median seconds of one openssl run of each command, the two taken in turn so that the
// process start (most of each run) drifts alike for both.
std::pair<double, double> openssl_verify_seconds(const std::string& dir, const std::vector<std::string>& big,
                                                 const std::vector<std::string>& small, int runs) {
    const std::string out = dir + "/openssl.out";
    if (run_program(kOpenssl, big, out) != 0 || run_program(kOpenssl, small, out) != 0)
        fail("openssl does not verify the signatures");
    std::vector<double> big_s, small_s;
    for (int i = 0; i < runs; ++i) {
        auto start = Clock::now();
        if (run_program(kOpenssl, big, out) != 0) fail("openssl verify failed");
        big_s.push_back(seconds_since(start));
        start = Clock::now();
        if (run_program(kOpenssl, small, out) != 0) fail("openssl verify failed");
        small_s.push_back(seconds_since(start));
    }
    return {median(big_s), median(small_s)};
}

// verify/s of `openssl speed ed25519` (its own short message).
double openssl_speed_verifies() {
    // Both output files are removed before the read result is checked, so an unreadable output
    // leaves nothing behind in the temporary directory.
    const std::string out = platform::join_path(platform::temp_directory(), "malvora-updates-bench-speed.txt");
    if (run_program(kOpenssl, {"speed", "-seconds", "2", "ed25519"}, out) != 0) fail("openssl speed failed");
    auto text = platform::read_file(out);
    (void)platform::remove_file(out);
    (void)platform::remove_file(out + ".err");
    if (!text) fail("openssl speed output");
    // The last line: " 253 bits EdDSA (Ed25519)   0.0000s   0.0001s  25000.0  9000.0"
    const std::size_t at = text->find("(Ed25519)");
    if (at == std::string::npos) fail("openssl speed: no Ed25519 line");
    // Starting at "(Ed25519)" drops the key size in front of it, which would otherwise be read as
    // the first number. If no line break follows, substr stops at the end of the text.
    const std::string line = text->substr(at, text->find('\n', at) - at);
    std::vector<double> numbers;
    // Steps over the 9 characters of "(Ed25519)", whose digits would also be taken for a number.
    const char* p = line.c_str() + 9;
    char* end = nullptr;
    // strtod leaves `end` at `p` when no number starts there; then one character is skipped, or
    // the loop ends at the closing NUL. The sample line above gives 0.0, 0.0001, 25000 and 9000,
    // and the fourth is the verify rate.
    for (;;) {
        const double v = std::strtod(p, &end);
        if (end == p) {
            if (*p == '\0') break;
            ++p;
            continue;
        }
        numbers.push_back(v);
        p = end;
        if (*p == 's') ++p;
    }
    if (numbers.size() < 4) fail("openssl speed: cannot read " + line);
    return numbers[3];
}

// ---- HTTP over loopback -------------------------------------------------------------------

std::string fetch(std::uint16_t port, const std::string& request) {
    auto reply = test_support::exchange_with(port, request, 5000);
    return reply ? std::move(*reply) : std::string();
}

// Both servers get the same request apart from the port. The Host value has the same form as the
// expected_host that main sets, and Connection: close makes each request pay for its own
// connection.
std::string get_request(std::uint16_t port) {
    return "GET /inicio/" + kToken + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
           "\r\nConnection: close\r\nSec-Fetch-Dest: document\r\nSec-Fetch-Mode: navigate\r\n"
           "Accept: text/html,application/xhtml+xml\r\nAccept-Language: es-PY,es;q=0.9\r\n\r\n";
}

// Everything after the first blank line, or an empty string when the reply has none. Comparing
// bodies this way leaves out the headers, which differ between the two servers.
std::string body_of(const std::string& reply) {
    const std::size_t end = reply.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : reply.substr(end + 4);
}

struct Rate {
    std::vector<double> us;
    double seconds = 0;
    std::size_t failures = 0;
    void run(std::uint16_t port, const std::string& request, std::size_t expected, std::size_t count) {
        const auto start = Clock::now();
        for (std::size_t i = 0; i < count; ++i) {
            const auto t0 = Clock::now();
            if (fetch(port, request).size() != expected) ++failures;
            us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        }
        seconds += seconds_since(start);
    }
    double per_second() const { return static_cast<double>(us.size()) / seconds; }
    double quantile_ms(double q) const {
        std::vector<double> sorted = us;
        std::sort(sorted.begin(), sorted.end());
        return sorted[static_cast<std::size_t>(q * (sorted.size() - 1))] / 1000;
    }
};

}  // namespace

int main(int argc, char** argv) {
    const std::size_t per_round = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 300;
    const std::size_t rounds = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 5;
    if (per_round == 0 || rounds == 0) fail("usage: updates_bench [requests-per-round] [rounds]");
    if (!platform::file_exists(test_support::kNginx)) fail("nginx is missing: run scripts/setup");
    if (!platform::file_exists(kOpenssl)) fail("openssl is missing: run scripts/setup");
    if (sodium_init() < 0) fail("sodium_init");
    const std::string dir = or_fail(bench::fresh_directory("malvora-updates-bench-"), "scratch folder");
    const Signer signer;

    const std::string profile = dir + "/profile";
    (void)platform::create_directories(profile);
    (void)platform::write_file(platform::join_path(profile, kSettingsFile),
                               R"({"engine":"ddg","links":[{"name":"Wikipedia","url":"https://es.wikipedia.org/"}]})");
    (void)platform::write_file(platform::join_path(profile, kChannelStatusFile), "Canal verificado");
    const std::string stored_path = platform::join_path(profile, kStoredPageFile);
    const std::string document = document_of_size(signer, kMaxPageDocumentBytes, 777);
    const auto make_context = [&] {
        ServerContext context{Profile(profile)};
        context.channel_key = signer.public_key;
        context.launch_instant = Clock::now();
        context.google.started_at = Clock::now();
        context.home_path = "/inicio/" + kToken;
        return context;
    };

    // 1. Render cost.
    std::printf("Stored page document: %zu bytes (the built-in page with a comment), version 777\n",
                document.size());
    ServerContext render_context = make_context();
    std::string sink;
    (void)platform::remove_file(stored_path);
    const double builtin_us = time_per_call_us(500, [&] { sink = render_home_page_pieces(render_context).value().text(); });
    const std::size_t builtin_size = sink.size();
    (void)platform::write_file(stored_path, document);
    const double stored_us = time_per_call_us(200, [&] { sink = render_home_page_pieces(render_context).value().text(); });
    if (sink.find("\"version\":777}") == std::string::npos) fail("the stored document was not served");
    const double load_us =
        time_per_call_us(200, [&] { sink = load_page_document(stored_path, signer.public_key).value().html; });
    std::printf("\nrendering the home page, per request:\n");
    std::printf("  built-in page (%zu bytes out):        %9.1f us\n", builtin_size, builtin_us);
    std::printf("  stored document (read + verify):     %9.1f us   ratio %.1fx the built-in page\n", stored_us,
                stored_us / builtin_us);
    const double read_us = time_per_call_us(200, [&] { sink = platform::read_file(stored_path).value(); });
    const double plain_us = time_per_call_us(200, [&] { sink = read_plain_page_fields(document).value().html; });
    const double json_us = time_per_call_us(50, [&] { sink = read_json_page_fields(document).value().html; });
    std::printf("    of which load_page_document:       %9.1f us (file read %.1f us, the document's one-pass reader %.1f us)\n",
                load_us, read_us, plain_us);
    std::printf("    the general JSON reader on the same document: %.1f us, %.1fx the one-pass reader\n", json_us,
                json_us / plain_us);

    // 2. Signature check throughput.
    auto parsed = parse_json(document).value();
    const std::string html = parsed["html"].get<std::string>();
    const std::string message = page_signed_message(777, html);
    const PageSignature sig = signer.sign(message);
    const auto* bytes = reinterpret_cast<const unsigned char*>(message.data());
    const double sodium_big_us = time_per_call_us(300, [&] {
        if (crypto_sign_verify_detached(sig.data(), bytes, message.size(), signer.public_key.data()) != 0)
            fail("verify");
    });
    const std::string short_message(64, 'm');
    const PageSignature short_sig = signer.sign(short_message);
    const double sodium_short_us = time_per_call_us(20000, [&] {
        if (crypto_sign_verify_detached(short_sig.data(), reinterpret_cast<const unsigned char*>(short_message.data()),
                                        short_message.size(), signer.public_key.data()) != 0)
            fail("verify");
    });
    const auto [openssl_big_s, openssl_short_s] =
        openssl_verify_seconds(dir, openssl_verify_args(dir, "big", message, sig, signer.public_key),
                               openssl_verify_args(dir, "short", short_message, short_sig, signer.public_key), 100);
    const double openssl_speed = openssl_speed_verifies();
    const double mb = static_cast<double>(message.size()) / 1e6;
    std::printf("\nEd25519 verification of the document's signed message (%zu bytes):\n", message.size());
    std::printf("  libsodium (launcher):  %8.1f us per check, %7.0f checks/s, %6.0f MB/s\n", sodium_big_us,
                1e6 / sodium_big_us, mb / (sodium_big_us / 1e6));
    const double openssl_check_us = (openssl_big_s - openssl_short_s) * 1e6;
    std::printf("  openssl pkeyutl:       %8.1f us per run (median of 100); less a run on a 64-byte message "
                "(%.1f us): %.1f us per check, %.0f MB/s\n",
                openssl_big_s * 1e6, openssl_short_s * 1e6, openssl_check_us, mb / (openssl_check_us / 1e6));
    std::printf("  libsodium takes %.2fx openssl's time for this message\n", sodium_big_us / openssl_check_us);
    std::printf("Short messages: libsodium %.0f verifies/s (64 bytes), openssl speed ed25519 %.0f verifies/s; "
                "ratio %.2f\n",
                1e6 / sodium_short_us, openssl_speed, (1e6 / sodium_short_us) / openssl_speed);

    // 3. Request rate: the home server serving the stored document against nginx.
    auto server_context = std::make_unique<ServerContext>(make_context());
    auto listener = platform::Listener::bind_loopback(0, 128);
    if (!listener) fail("bind: " + listener.error().text());
    const std::uint16_t ours = *listener->local_port();
    server_context->expected_host = "127.0.0.1:" + std::to_string(ours);
    server_context->listener = std::move(*listener);
    // As in the launcher, the server thread is never stopped: the process ends under it.
    std::thread([context = server_context.get()] { serve_connections(*context); }).detach();
    const std::string our_request = get_request(ours);
    const std::string our_reply = fetch(ours, our_request);
    const std::string page = body_of(our_reply);
    if (page.find("\"version\":777}") == std::string::npos) fail("the home server did not serve the stored page");

    const std::uint16_t theirs = or_fail(test_support::free_loopback_port(), "free port");
    (void)platform::create_directories(dir + "/www/inicio");
    (void)platform::write_file(dir + "/www/inicio/" + kToken, page);
    (void)platform::write_file(dir + "/nginx.conf", test_support::nginx_config(dir, theirs));
    platform::Process nginx = or_fail(test_support::run_nginx(dir, {"-g", "daemon off;"}), "cannot start nginx");
    nginx_dir_to_quit = dir;
    const std::string their_request = get_request(theirs);
    std::string their_reply;
    for (int i = 0; i < 100 && their_reply.empty(); ++i) {
        platform::sleep_ms(50);
        their_reply = fetch(theirs, their_request);
    }
    if (body_of(their_reply) != page) fail("nginx did not serve the same page (see " + dir + "/error.log)");

    Rate a, b, warm;
    warm.run(ours, our_request, our_reply.size(), 50);
    warm.run(theirs, their_request, their_reply.size(), 50);
    for (std::size_t r = 0; r < rounds; ++r) {
        a.run(ours, our_request, our_reply.size(), per_round);
        b.run(theirs, their_request, their_reply.size(), per_round);
    }
    std::printf("\nHome page GET with the stored document, Connection: close, sequential, %zu rounds x %zu:\n",
                rounds, per_round);
    std::printf("  reply %zu bytes (home server), %zu bytes (nginx, same body)\n", our_reply.size(),
                their_reply.size());
    std::printf("  %-12s %12s %10s %10s %9s\n", "", "requests/s", "p50 ms", "p99 ms", "failures");
    std::printf("  %-12s %12.0f %10.3f %10.3f %9zu\n", "home server", a.per_second(), a.quantile_ms(0.5),
                a.quantile_ms(0.99), a.failures);
    std::printf("  %-12s %12.0f %10.3f %10.3f %9zu\n", "nginx", b.per_second(), b.quantile_ms(0.5),
                b.quantile_ms(0.99), b.failures);
    std::printf("  ratio home server / nginx: requests/s %.2f, p50 %.2f\n", a.per_second() / b.per_second(),
                a.quantile_ms(0.5) / b.quantile_ms(0.5));

    nginx_dir_to_quit.clear();
    test_support::quit_nginx(dir, &nginx);
    sodium_memzero(const_cast<unsigned char*>(signer.secret_key), sizeof signer.secret_key);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    std::fflush(stdout);
    std::_Exit(0);
}
