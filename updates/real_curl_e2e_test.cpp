// The update channel over Debian's own curl (/usr/bin/curl) and a real HTTPS server: nginx on
// loopback with a certificate the test makes with openssl, which curl trusts through its
// CA-bundle variable (CURL_CA_BUNDLE), the product's arguments untouched. Shows that those
// arguments do what the update check counts on with the curl that users have. Linux only.
#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <thread>

#include "platform/environment.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/sockets.h"
#include "platform/whole_file.h"
#include "tests/e2e.h"
#include "tests/fake_curl.h"
#include "tests/nginx_peer.h"
#include "tests/running_launcher.h"
#include "tests/test_channel.h"
#include "updates/channel.h"
#include "updates/channel_status.h"

namespace malvora {
namespace {

using test_support::Installation;
using test_support::TempDir;
using test_support::TestChannelKey;

constexpr const char* kCurl = "/usr/bin/curl";
constexpr const char* kOpenssl = "/usr/bin/openssl";
constexpr std::size_t kOversizedBytes = 600000;

std::optional<std::string> file_text(const std::string& path) {
    auto text = platform::read_file(path);
    if (!text) return std::nullopt;
    return *text;
}

bool run_to_success(platform::ProcessSpec command) {
    auto process = platform::start_process(command);
    if (!process) return false;
    auto code = process->wait();
    return code && *code == 0;
}

// A server that sends the header block of a 20,000-byte reply and a quarter of the body, then
// closes: the upstream of nginx's location that stops mid-body. Serves at most one
// connection, and gives up after ten seconds.
class CutShortServer {
public:
    CutShortServer() {
        auto listener = platform::Listener::bind_loopback(0, 4);
        if (!listener || !listener->set_nonblocking() || !listener->local_port()) return;
        port_ = *listener->local_port();
        thread_ = std::thread([this, listener = std::move(*listener)]() mutable {
            for (int i = 0; i < 200 && !stop_; ++i) {
                auto accepted = listener.try_accept();
                if (!accepted) return;
                if (!*accepted) {
                    platform::sleep_ms(50);
                    continue;
                }
                platform::Socket& socket = **accepted;
                (void)socket.set_timeouts(5000, 5000);
                char buffer[4096];
                (void)socket.receive(buffer, sizeof buffer);  // the request; its text does not matter
                const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 20000\r\nConnection: close\r\n\r\n" +
                                          std::string(5000, 'x');
                (void)socket.send_all(reply.data(), reply.size());
                return;
            }
        });
    }
    ~CutShortServer() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    std::uint16_t port() const { return port_; }

private:
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// nginx on two loopback ports: HTTPS with the test's certificate, serving www/ (under
// /chunked/ without a length, through SSI; under /redirect/ a redirect to the plain port;
// under /cut/ the cut-short server), and plain HTTP serving the same files, with an access log
// that shows whether anybody came.
class ChannelServer {
public:
    ChannelServer() {
        const std::string d = dir_.path();
        const auto https = test_support::free_loopback_port();
        const auto http = test_support::free_loopback_port();
        if (!https || !http || !upstream_.port()) return;
        https_port_ = *https;
        http_port_ = *http;
        platform::ProcessSpec openssl;
        openssl.program = kOpenssl;
        openssl.args = {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                        "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                        "-keyout", d + "/key.pem", "-out", certificate()};
        openssl.stdout_path = d + "/openssl.txt";
        openssl.stderr_path = d + "/openssl.txt";
        if (!run_to_success(openssl)) return;
        if (!platform::create_directories(d + "/www")) return;
        const std::string config =
            "worker_processes 1;\n"
            "user root;\n"
            "pid " + d + "/nginx.pid;\n"
            "error_log " + d + "/error.log;\n"
            "events { worker_connections 64; }\n"
            "http {\n"
            "  client_body_temp_path " + d + "/tmp-body;\n"
            "  proxy_temp_path " + d + "/tmp-proxy;\n"
            "  fastcgi_temp_path " + d + "/tmp-fastcgi;\n"
            "  uwsgi_temp_path " + d + "/tmp-uwsgi;\n"
            "  scgi_temp_path " + d + "/tmp-scgi;\n"
            "  types { }\n"
            "  default_type application/json;\n"
            "  keepalive_timeout 0;\n"
            "  server {\n"
            "    listen 127.0.0.1:" + std::to_string(https_port_) + " ssl;\n"
            "    ssl_certificate " + certificate() + ";\n"
            "    ssl_certificate_key " + d + "/key.pem;\n"
            "    access_log " + d + "/https-access.log;\n"
            "    root " + d + "/www;\n"
            "    location /chunked/ { ssi on; ssi_types *; }\n"
            "    location /redirect/ { return 302 http://127.0.0.1:" + std::to_string(http_port_) + "/signed/newer.json; }\n"
            "    location /cut/ { proxy_pass http://127.0.0.1:" + std::to_string(upstream_.port()) +
            "; proxy_buffering off; }\n"
            "  }\n"
            "  server {\n"
            "    listen 127.0.0.1:" + std::to_string(http_port_) + ";\n"
            "    access_log " + http_log() + ";\n"
            "    root " + d + "/www;\n"
            "  }\n"
            "}\n";
        if (!platform::write_file(d + "/nginx.conf", config)) return;
        auto serving = test_support::run_nginx(d, {"-g", "daemon off;"});
        if (!serving) return;
        serving_.emplace(std::move(*serving));
        for (int i = 0; i < 100; ++i) {  // five seconds at most
            if (platform::connect_loopback(https_port_) && platform::connect_loopback(http_port_)) {
                ready_ = true;
                return;
            }
            platform::sleep_ms(50);
        }
    }
    ~ChannelServer() {
        if (serving_) test_support::quit_nginx(dir_.path(), &*serving_);
    }

    bool ready() const { return ready_; }
    std::string certificate() const { return dir_.file("cert.pem"); }
    std::string http_log() const { return dir_.file("http-access.log"); }
    std::string error_log() const { return file_text(dir_.file("error.log")).value_or(""); }

    // An https address of this server under /<folder>/, padded to the length of the built
    // channel address; empty when that address is too short to hold it.
    std::string address(const std::string& folder) const {
        const std::size_t length = default_channel_address().size() - 1;
        std::string address = "https://127.0.0.1:" + std::to_string(https_port_) + "/" + folder + "/";
        if (address.size() + 6 > length) return {};
        return address + std::string(length - address.size() - 5, 'p') + ".json";
    }

    // Puts `body` where `address` names it.
    bool serve(const std::string& address, const std::string& body) const {
        return serve_path(address.substr(address.find('/', 8)), body);
    }
    bool serve_path(const std::string& path, const std::string& body) const {
        const std::string file = dir_.path() + "/www" + path;
        return platform::create_directories(platform::parent_path(file)) && platform::write_file(file, body);
    }

private:
    TempDir dir_;
    CutShortServer upstream_;
    std::uint16_t https_port_ = 0;
    std::uint16_t http_port_ = 0;
    std::optional<platform::Process> serving_;
    bool ready_ = false;
};

// A signed document of exactly `size` bytes.
std::string document_of_size(const TestChannelKey& key, std::uint64_t version, std::size_t size) {
    const std::size_t overhead = key.document(version, test_support::page_of_size(size)).size() - size;
    return key.document(version, test_support::page_of_size(size - overhead));
}

// The first final status estado.txt holds (waited for 30 seconds at most).
std::string final_status(const std::string& path) {
    const std::vector<std::string_view> final = {channel_status::kVerified, channel_status::kRejected,
                                                 channel_status::kNoConnection, channel_status::kCheckFailed};
    for (int i = 0; i < 1500; ++i) {
        if (auto text = file_text(path); text && std::find(final.begin(), final.end(), *text) != final.end())
            return *text;
        platform::sleep_ms(20);
    }
    return "<no final status>";
}

std::optional<std::uint64_t> served_version(const test_support::HomeAddress& home) {
    auto reply = test_support::exchange_with(home.port, test_support::home_get_request(home));
    std::smatch match;
    if (!reply || !std::regex_search(*reply, match, std::regex(R"(\{"api":303,.*?"version":([0-9]+)\})")))
        return std::nullopt;
    return std::stoull(match[1].str());
}

TEST(UpdatesOverTheRealCurl, ChannelChecksAgainstNginxOverHttps) {
    for (const char* program : {kCurl, kOpenssl, test_support::kNginx})
        if (!platform::file_exists(program)) GTEST_SKIP() << "no " << program;
    ChannelServer server;
    ASSERT_TRUE(server.ready()) << server.error_log();
    if (server.address("redirect").empty()) GTEST_SKIP() << "the built channel address is too short to move";

    const TestChannelKey key;
    const std::string signed_document = key.document(640, "<p>Portada 640</p>/*NATIVE*/null");
    const std::string previous = key.document(600, "<p>Portada 600</p>/*NATIVE*/null");
    const std::string oversized = document_of_size(key, 900, kOversizedBytes);
    ASSERT_EQ(oversized.size(), kOversizedBytes);
    // What the redirect would reach, were it followed: a newer signed document over plain HTTP.
    ASSERT_TRUE(server.serve_path("/signed/newer.json", key.document(700, "<p>Portada 700</p>/*NATIVE*/null")));

    struct Case {
        const char* folder;
        std::string body;       // what the address serves (nothing for the redirect)
        bool previous_page;     // portada.json holds `previous` before the start
        std::string_view status;
        std::uint64_t version;  // served afterwards (500: the built-in page)
    };
    const Case cases[] = {
        {"signed", signed_document, false, channel_status::kVerified, 640},
        {"length", oversized, false, channel_status::kNoConnection, 500},
        // Without a length curl writes it all out and ends with 0: a download that is rejected.
        {"chunked", oversized, false, channel_status::kRejected, 500},
        // curl does not follow it (no --location) and keeps the redirect's own small page,
        // which is no page document.
        {"redirect", "", false, channel_status::kRejected, 500},
        {"cut", "", true, channel_status::kNoConnection, 600},
    };
    // Debian's curl, the only one on PATH, straight to the server (no proxy), trusting the
    // test's certificate: the launcher and its curl inherit these.
    const test_support::ScopedEnvironment environment({{"PATH", platform::parent_path(kCurl)},
                                                       {"CURL_CA_BUNDLE", server.certificate()},
                                                       {"https_proxy", std::nullopt},
                                                       {"HTTPS_PROXY", std::nullopt},
                                                       {"all_proxy", std::nullopt},
                                                       {"ALL_PROXY", std::nullopt}});
    const test_support::LauncherSession session;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        TempDir dir;
        const Installation installation(dir.path());
        const std::string address = server.address(c.folder);
        ASSERT_TRUE(test_support::trust_channel_key(installation.launcher, key.public_key()));
        ASSERT_TRUE(test_support::move_channel_address(installation.launcher, address));
        ASSERT_TRUE(platform::write_file(platform::join_path(installation.directory, "canal.txt"), address + "\n"));
        if (!c.body.empty()) {
            ASSERT_TRUE(server.serve(address, c.body));
        }
        const std::string local = dir.file("local");
        const std::string profile = test_support::profile_under(local);
        const std::string portada = platform::join_path(profile, "portada.json");
        ASSERT_TRUE(platform::create_directories(profile));
        if (c.previous_page) {
            ASSERT_TRUE(platform::write_file(portada, previous));
        }

        auto started = test_support::start_running_launcher(installation, local, dir, c.folder);
        ASSERT_TRUE(started) << started.error().text();
        test_support::RunningLauncher& launcher = *started;
        const std::string status = final_status(platform::join_path(profile, "estado.txt"));
        EXPECT_EQ(status, c.status) << server.error_log();
        const auto version = served_version(launcher.home);
        launcher.release_engine();
        (void)launcher.process.wait();

        EXPECT_EQ(version, c.version);
        // curl's own words on a failure go to the null device: the launcher says nothing.
        EXPECT_EQ(file_text(dir.file("stderr.txt")).value_or(""), "");
        // A download that curl completed is gone once checked, installed or not.
        if (c.status != channel_status::kNoConnection) {
            EXPECT_EQ(test_support::downloads_left(profile), std::vector<std::string>());
        }
        const std::optional<std::string> stored = file_text(portada);
        if (c.version == 640) EXPECT_EQ(stored, signed_document);
        else if (c.previous_page) EXPECT_EQ(stored, previous);
        else EXPECT_FALSE(stored) << "something was installed";
    }
    // Nobody ever asked the plain HTTP server: the redirect was not followed.
    EXPECT_EQ(file_text(server.http_log()).value_or(""), "");
}

}  // namespace
}  // namespace malvora
