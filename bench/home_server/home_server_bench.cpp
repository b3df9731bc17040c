// Home page GET over loopback, one request per connection (Connection: close): the home
// server against nginx serving the same bytes with the same header lines, measured in the same
// run, interleaved round by round. Also the cost of rendering the page in place.
//
//   build/linux/bin/home_server_bench [requests-per-round] [rounds]
//
// nginx comes from Debian's package (/usr/sbin/nginx); the bench writes a configuration of its
// own into a temporary folder, starts it with one worker on a free loopback port, and stops it.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/text.h"
#include "home_server/listener.h"
#include "home_server/native_state.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/random.h"
#include "platform/sockets.h"

using namespace malvora;
using SteadyClock = std::chrono::steady_clock;

namespace {

constexpr const char* kNginx = "/usr/sbin/nginx";
const std::string kToken = "5f0c1d2e3a4b59687766554433221100";

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "home_server_bench: %s\n", what.c_str());
    std::exit(1);
}

std::string fresh_directory() {
    unsigned char bytes[8];
    if (!platform::fill_random(bytes, sizeof bytes)) fail("random source");
    const std::string dir = platform::join_path(platform::temp_directory(), "malvora-bench-" + to_hex(bytes, sizeof bytes));
    if (!platform::create_directories(dir)) fail("cannot create " + dir);
    return dir;
}

// One request on a fresh connection; everything received until the server closed.
std::string fetch(std::uint16_t port, const std::string& request) {
    auto socket = platform::connect_loopback(port);
    if (!socket) return {};
    (void)socket->set_timeouts(5000, 5000);
    if (!socket->send_all(request.data(), request.size())) return {};
    std::string reply;
    char buffer[65536];
    for (;;) {
        auto got = socket->receive(buffer, sizeof buffer);
        if (!got || *got == 0) break;
        reply.append(buffer, *got);
    }
    return reply;
}

std::string get_request(const std::string& host) {
    // What Chromium sends for a top-level navigation, give or take, with Connection: close.
    return "GET /inicio/" + kToken + " HTTP/1.1\r\nHost: " + host +
           "\r\nConnection: close\r\nSec-Fetch-Dest: document\r\nSec-Fetch-Mode: navigate\r\n"
           "Accept: text/html,application/xhtml+xml\r\nAccept-Language: es-PY,es;q=0.9\r\n\r\n";
}

std::string body_of(const std::string& reply) {
    const std::size_t end = reply.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : reply.substr(end + 4);
}

std::vector<std::string> header_lines(const std::string& reply) {
    std::vector<std::string> lines;
    const std::string head = reply.substr(0, reply.find("\r\n\r\n"));
    std::size_t from = head.find("\r\n");
    while (from != std::string::npos) {
        from += 2;
        const std::size_t to = head.find("\r\n", from);
        lines.push_back(head.substr(from, to == std::string::npos ? std::string::npos : to - from));
        from = to;
    }
    return lines;
}

struct Figures {
    double per_second = 0;
    double p50_us = 0;
    double p99_us = 0;
    std::size_t failures = 0;
};

// `count` sequential requests; the latency of each runs from connect to the server's close.
void run(std::uint16_t port, const std::string& request, std::size_t expected_size, std::size_t count,
         std::vector<double>& latencies_us, double& seconds, std::size_t& failures) {
    const auto start = SteadyClock::now();
    for (std::size_t i = 0; i < count; ++i) {
        const auto t0 = SteadyClock::now();
        const std::string reply = fetch(port, request);
        const auto t1 = SteadyClock::now();
        if (reply.size() != expected_size) ++failures;
        latencies_us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    seconds += std::chrono::duration<double>(SteadyClock::now() - start).count();
}

Figures summarise(std::vector<double> latencies_us, double seconds, std::size_t failures) {
    Figures f;
    std::sort(latencies_us.begin(), latencies_us.end());
    const auto at = [&](double q) { return latencies_us[static_cast<std::size_t>(q * (latencies_us.size() - 1))]; };
    f.per_second = static_cast<double>(latencies_us.size()) / seconds;
    f.p50_us = at(0.50);
    f.p99_us = at(0.99);
    f.failures = failures;
    return f;
}

std::string nginx_config(const std::string& dir, std::uint16_t port) {
    const std::string headers =
        "      add_header X-Content-Type-Options nosniff;\n"
        "      add_header Permissions-Policy \"camera=(), microphone=(), geolocation=()\";\n"
        "      add_header Cache-Control no-store;\n"
        "      add_header Referrer-Policy no-referrer;\n"
        "      add_header X-Frame-Options DENY;\n"
        "      add_header Content-Security-Policy \"frame-ancestors 'none'; default-src 'none'; script-src "
        "'unsafe-inline'; style-src 'unsafe-inline'; img-src data:; connect-src 'self'; base-uri 'none'; "
        "object-src 'none'; form-action 'none'\";\n"
        "      add_header Last-Modified \"\";\n";
    return "worker_processes 1;\n"
           "user root;\n"
           "pid " + dir + "/nginx.pid;\n"
           "error_log " + dir + "/error.log;\n"
           "events { worker_connections 512; }\n"
           "http {\n"
           "  access_log off;\n"
           "  client_body_temp_path " + dir + "/tmp-body;\n"
           "  proxy_temp_path " + dir + "/tmp-proxy;\n"
           "  fastcgi_temp_path " + dir + "/tmp-fastcgi;\n"
           "  uwsgi_temp_path " + dir + "/tmp-uwsgi;\n"
           "  scgi_temp_path " + dir + "/tmp-scgi;\n"
           "  server_tokens off;\n"
           "  etag off;\n"
           "  max_ranges 0;\n"
           "  keepalive_timeout 0;\n"
           "  sendfile on;\n"
           "  types { }\n"
           "  default_type \"text/html; charset=utf-8\";\n"
           "  server {\n"
           "    listen 127.0.0.1:" + std::to_string(port) + ";\n"
           "    root " + dir + "/www;\n"
           "    location /inicio/ {\n" + headers +
           "    }\n"
           "  }\n"
           "}\n";
}

std::uint16_t free_port() {
    auto probe = platform::Listener::bind_loopback(0, 1);
    if (!probe) fail("bind: " + probe.error().text());
    auto port = probe->local_port();
    if (!port) fail("local_port");
    return *port;  // closed on return; nginx binds it next
}

platform::Process run_nginx(const std::string& dir, const std::vector<std::string>& args) {
    platform::ProcessSpec command;
    command.program = kNginx;
    command.args = {"-e", dir + "/error.log", "-p", dir, "-c", dir + "/nginx.conf"};
    command.args.insert(command.args.end(), args.begin(), args.end());
    command.stderr_path = dir + "/stderr.txt";
    auto process = platform::start_process(command);
    if (!process) fail("cannot start nginx: " + process.error().text());
    return std::move(*process);
}

double time_per_call_us(std::size_t count, const auto& call) {
    const auto start = SteadyClock::now();
    for (std::size_t i = 0; i < count; ++i) call();
    return std::chrono::duration<double, std::micro>(SteadyClock::now() - start).count() / static_cast<double>(count);
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t per_round = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1000;
    const std::size_t rounds = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 6;
    if (per_round == 0 || rounds == 0) fail("usage: home_server_bench [requests-per-round] [rounds]");
    if (!platform::file_exists(kNginx)) fail("nginx is missing: run scripts/setup");
    const std::string dir = fresh_directory();

    // The home server, as start-up builds it: a guest with a small inicio.json and a channel status.
    const std::string profile = platform::join_path(dir, "profile");
    (void)platform::create_directories(profile);
    (void)platform::write_file(platform::join_path(profile, "inicio.json"),
                               R"({"engine":"ddg","links":[{"name":"Wikipedia","url":"https://es.wikipedia.org/"}],"eco":true,"shield":true})");
    (void)platform::write_file(platform::join_path(profile, "estado.txt"), "Canal verificado");
    const auto make_context = [&] {
        ServerContext context;
        context.settings_path = platform::join_path(profile, "inicio.json");
        context.launch_instant = SteadyClock::now();
        context.google.started_at = SteadyClock::now();
        context.home_path = "/inicio/" + kToken;
        return context;
    };
    auto server_context = std::make_unique<ServerContext>(make_context());
    auto listener = platform::Listener::bind_loopback(0, 128);
    if (!listener) fail("bind: " + listener.error().text());
    const std::uint16_t ours = *listener->local_port();
    server_context->expected_host = "127.0.0.1:" + std::to_string(ours);
    server_context->listener = std::move(*listener);
    std::thread server([context = server_context.get()] { serve_connections(*context); });

    const std::string our_request = get_request("127.0.0.1:" + std::to_string(ours));
    const std::string our_reply = fetch(ours, our_request);
    const std::string page = body_of(our_reply);
    if (page.empty()) fail("the home server did not serve the page");

    // nginx serves the very same page bytes.
    const std::uint16_t theirs = free_port();
    (void)platform::create_directories(dir + "/www/inicio");
    (void)platform::write_file(dir + "/www/inicio/" + kToken, page);
    (void)platform::write_file(dir + "/nginx.conf", nginx_config(dir, theirs));
    platform::Process nginx = run_nginx(dir, {"-g", "daemon off;"});
    const std::string their_request = get_request("127.0.0.1:" + std::to_string(theirs));
    std::string their_reply;
    for (int i = 0; i < 100 && their_reply.empty(); ++i) {
        platform::sleep_ms(50);
        their_reply = fetch(theirs, their_request);
    }
    if (body_of(their_reply) != page) fail("nginx did not serve the same page (see " + dir + "/error.log)");

    std::printf("Home page GET over loopback, Connection: close, sequential, %zu rounds x %zu requests each\n",
                rounds, per_round);
    std::printf("reply: %zu bytes (home server), %zu bytes (nginx); body %zu bytes, identical\n", our_reply.size(),
                their_reply.size(), page.size());
    const std::vector<std::string> our_lines = header_lines(our_reply), their_lines = header_lines(their_reply);
    for (const auto& line : their_lines)
        if (std::find(our_lines.begin(), our_lines.end(), line) == our_lines.end())
            std::printf("  nginx only:  %s\n", line.c_str());
    for (const auto& line : our_lines)
        if (std::find(their_lines.begin(), their_lines.end(), line) == their_lines.end())
            std::printf("  server only: %s\n", line.c_str());

    // Warm-up, then rounds taken in turn so that drift of the machine hits both alike.
    std::vector<double> our_us, their_us, scratch;
    double our_s = 0, their_s = 0, ignored_s = 0;
    std::size_t our_failures = 0, their_failures = 0, ignored_failures = 0;
    run(ours, our_request, our_reply.size(), 200, scratch, ignored_s, ignored_failures);
    run(theirs, their_request, their_reply.size(), 200, scratch, ignored_s, ignored_failures);
    for (std::size_t r = 0; r < rounds; ++r) {
        run(ours, our_request, our_reply.size(), per_round, our_us, our_s, our_failures);
        run(theirs, their_request, their_reply.size(), per_round, their_us, their_s, their_failures);
    }
    const Figures a = summarise(our_us, our_s, our_failures), b = summarise(their_us, their_s, their_failures);
    std::printf("%-12s %12s %10s %10s %9s\n", "", "requests/s", "p50 ms", "p99 ms", "failures");
    std::printf("%-12s %12.0f %10.3f %10.3f %9zu\n", "home server", a.per_second, a.p50_us / 1000, a.p99_us / 1000,
                a.failures);
    std::printf("%-12s %12.0f %10.3f %10.3f %9zu\n", "nginx", b.per_second, b.p50_us / 1000, b.p99_us / 1000,
                b.failures);
    std::printf("ratio home server / nginx: requests/s %.2f, p50 %.2f, p99 %.2f\n", a.per_second / b.per_second,
                a.p50_us / b.p50_us, a.p99_us / b.p99_us);

    // The render alone, on this thread with a context of its own: load the page, gather the
    // native state (four small files), place it.
    ServerContext render_context = make_context();
    std::string sink;
    const double render_us = time_per_call_us(2000, [&] { sink = render_home_page(render_context).value(); });
    std::printf("render_home_page, built-in page (%zu bytes): %.1f us per render\n", page.size(), render_us);
    // Placing the state in a page of the largest stored size (500,000 bytes, placeholder at
    // the end of the script as in the real page).
    std::string big(500000, 'x');
    big.replace(big.size() - 40000, kNativePlaceholder.size(), kNativePlaceholder);
    const std::string native = script_safe_json(build_native_state(render_context, 500).value());
    const double place_us = time_per_call_us(2000, [&] { sink = place_native_state(big, native); });
    std::printf("native state placed into a 500,000-byte page: %.1f us per render (without the stored document's "
                "read and signature check: the update channel's loader is not there yet)\n",
                place_us);

    // Stop nginx through its own signal, then the home server.
    platform::Process quit = run_nginx(dir, {"-s", "quit"});
    (void)quit.wait();
    (void)nginx.wait();
    server_context->listener.close();
    server.join();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return 0;
}
