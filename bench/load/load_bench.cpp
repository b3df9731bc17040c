// The real launcher under load, then under slow and malformed clients. It runs in a temporary
// installation with the fake engine (which stays alive), as a user's launcher runs.
//
//   build/linux/bin/load_bench [requests] [attackers]      (defaults 100000 and 200)
//
// 1. Quiet: `requests` page GETs one after another, each on a new connection as the engine
//    makes them. Requests per second, p50 and p99, and the launcher's descriptors, threads and
//    resident memory (from /proc) after the first thousand requests and after the last.
// 2. Under attack: `attackers` clients at once, in turn of four kinds: connect and send
//    nothing; drip one byte a second; send half a header block and wait; send a POST's header
//    block and drip its body a byte a second. A fifth client sends malformed requests (no
//    terminator in 8 KiB, a wrong host, two Content-Length lines, a chunked POST, bytes that are
//    not HTTP) all along. Meanwhile page GETs go on one after another until every attacker has
//    been dropped; their rate, p50 and p99 are the figures under attack.
// Every page request must get the whole page; the bench fails otherwise. Everything is on
// 127.0.0.1, every client's time is bounded.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "platform/files.h"
#include "platform/sockets.h"
#include "platform/whole_file.h"
#include "tests/running_launcher.h"

using namespace malvora;
using test_support::HomeAddress;

namespace {

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "load_bench: %s\n", what.c_str());
    std::exit(1);
}

double micros_since(Clock::time_point start) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

struct ProcessFigures {
    std::size_t descriptors = 0;
    long threads = 0;
    long rss_kib = 0;
};

long status_field(const std::string& status, const std::string& name) {
    const std::size_t at = status.find("\n" + name + ":");
    if (at == std::string::npos) return -1;
    return std::strtol(status.c_str() + at + name.size() + 2, nullptr, 10);
}

ProcessFigures figures_of(std::uint32_t pid) {
    ProcessFigures figures;
    const std::string proc = "/proc/" + std::to_string(pid);
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator(proc + "/fd", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error))
        ++figures.descriptors;
    auto status = platform::read_file(proc + "/status");
    if (!status) fail("cannot read " + proc + "/status");
    figures.threads = status_field(*status, "Threads");
    figures.rss_kib = status_field(*status, "VmRSS");
    return figures;
}

struct Latencies {
    std::vector<double> micros;
    double seconds = 0;
    double at(double fraction) {
        std::sort(micros.begin(), micros.end());
        return micros.empty() ? 0 : micros[std::min(micros.size() - 1, static_cast<std::size_t>(fraction * micros.size()))];
    }
};

bool is_whole_page(const std::string& reply) {
    const std::size_t head_end = reply.find("\r\n\r\n");
    if (reply.rfind("HTTP/1.1 200 OK\r\n", 0) != 0 || head_end == std::string::npos) return false;
    const std::size_t at = reply.find("\r\nContent-Length: ");
    if (at == std::string::npos || at > head_end) return false;
    const std::size_t length = std::strtoul(reply.c_str() + at + 18, nullptr, 10);
    return reply.size() - (head_end + 4) == length && length > 1000;
}

// One page GET, timed; the bench fails unless the whole page came.
double page_request(const HomeAddress& home, const std::string& request, unsigned timeout_ms) {
    const auto start = Clock::now();
    auto reply = test_support::exchange_with(home.port, request, timeout_ms);
    const double took = micros_since(start);
    if (!reply) fail("a page request failed: " + reply.error().text());
    if (!is_whole_page(*reply)) fail("a page request got no whole page (" + std::to_string(reply->size()) + " bytes)");
    return took;
}

enum class Attack { idle, drip_header, half_header, drip_body };

const char* attack_name(Attack kind) {
    switch (kind) {
    case Attack::idle: return "connect, send nothing";
    case Attack::drip_header: return "drip the header block, 1 byte/s";
    case Attack::half_header: return "half a header block, then wait";
    case Attack::drip_body: return "POST header block, body 1 byte/s";
    }
    return "";
}

// One attacking client: holds its connection the way `kind` says until the server drops it,
// at most 30 seconds. Returns whether the server answered anything (it must not).
bool attack(const HomeAddress& home, Attack kind) {
    auto socket = platform::connect_loopback(home.port);
    if (!socket) return false;
    (void)socket->set_timeouts(1000, 1000);
    const std::string get = test_support::home_get_request(home);
    const std::string post = test_support::home_post_request(home, std::string(64, ' '));
    const std::string post_head = post.substr(0, post.find("\r\n\r\n") + 4);
    if (kind == Attack::half_header) (void)socket->send_all(get.data(), get.size() / 2);
    if (kind == Attack::drip_body) (void)socket->send_all(post_head.data(), post_head.size());
    const std::string& drip = kind == Attack::drip_header ? get : post.substr(post_head.size());
    const auto start = Clock::now();
    std::size_t dripped = 0;
    char buffer[4096];
    while (Clock::now() - start < std::chrono::seconds(30)) {
        if (kind == Attack::drip_header || kind == Attack::drip_body) {
            if (dripped < drip.size() && !socket->send_all(drip.data() + dripped, 1)) return false;
            ++dripped;
        }
        // Waits up to a second for the server's close (or a reply, which would be wrong).
        auto got = socket->receive(buffer, sizeof buffer);
        if (got && *got > 0) return true;
        if (got && *got == 0) return false;
        if (!got && !platform::is_timeout(got.error())) return false;  // reset: dropped
    }
    return false;
}

std::vector<std::string> malformed_requests(const HomeAddress& home) {
    const std::string get = test_support::home_get_request(home);
    return {
        std::string(8200, 'a'),
        "GET " + home.path + " HTTP/1.1\r\nHost: localhost:" + std::to_string(home.port) + "\r\n\r\n",
        test_support::home_post_request(home, "{}").insert(get.find("\r\n") + 2, "Content-Length: 2\r\n"),
        test_support::home_post_request(home, "{}").insert(get.find("\r\n") + 2, "Transfer-Encoding: chunked\r\n"),
        std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11) + std::string(64, '\x7f'),
        "GET " + home.path + "?x=1 HTTP/1.1\r\nHost: " + home.host + "\r\n\r\n",
        test_support::home_post_request(home, "[]"),
    };
}

void print_phase(const char* name, Latencies& latencies) {
    const auto slow = std::count_if(latencies.micros.begin(), latencies.micros.end(), [](double us) { return us > 1e6; });
    std::printf("%-30s %8zu requests %9.0f req/s   p50 %8.0f us   p99 %10.0f us   max %10.0f us   over 1 s: %ld\n",
                name, latencies.micros.size(), latencies.micros.size() / latencies.seconds, latencies.at(0.5),
                latencies.at(0.99), latencies.at(1.0), static_cast<long>(slow));
}

void print_figures(const char* when, const ProcessFigures& figures) {
    std::printf("  %-34s descriptors %3zu   threads %3ld   RSS %7ld KiB\n", when, figures.descriptors, figures.threads,
                figures.rss_kib);
}

}  // namespace

int main(int argc, char** argv) {
    const long requests = argc > 1 ? std::atol(argv[1]) : 100000;
    const int attackers = argc > 2 ? std::atoi(argv[2]) : 200;
    if (requests < 1000 || attackers < 0) fail("usage: load_bench [requests >= 1000] [attackers]");

    const test_support::LauncherSession session;  // no test's launcher meets these
    test_support::TempDir root;
    const test_support::Installation installation(root.path());
    auto started = test_support::start_running_launcher(installation, root.file("local"), root, "load");
    if (!started) fail("start the launcher: " + started.error().text());
    const test_support::RunningLauncher& launcher = *started;
    const HomeAddress& home = launcher.home;
    const std::uint32_t pid = launcher.process.id();
    const std::string get = test_support::home_get_request(home);

    // 1. Quiet.
    Latencies quiet;
    ProcessFigures after_first_thousand;
    std::vector<ProcessFigures> samples;
    const auto quiet_start = Clock::now();
    for (long i = 0; i < requests; ++i) {
        quiet.micros.push_back(page_request(home, get, 10000));
        if (i + 1 == 1000) after_first_thousand = figures_of(pid);
    }
    quiet.seconds = micros_since(quiet_start) / 1e6;
    const ProcessFigures after_last = figures_of(pid);

    // 2. Under attack.
    std::atomic<int> answered{0}, running{attackers};
    std::atomic<bool> attack_over{false};
    std::vector<std::thread> clients;
    const auto attack_start = Clock::now();
    for (int i = 0; i < attackers; ++i) {
        clients.emplace_back([&, kind = static_cast<Attack>(i % 4)] {
            if (attack(home, kind)) ++answered;
            --running;
        });
    }
    std::atomic<long> malformed_sent{0}, malformed_answered_wrongly{0};
    std::thread malformed([&] {
        const std::vector<std::string> bad = malformed_requests(home);
        for (std::size_t i = 0; !attack_over.load() && i < 100000; ++i) {
            auto reply = test_support::exchange_with(home.port, bad[i % bad.size()], 30000);
            ++malformed_sent;
            // Each is refused (404, empty body) or dropped without a reply; never served.
            if (reply && reply->rfind("HTTP/1.1 200", 0) == 0) ++malformed_answered_wrongly;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    Latencies attacked;
    ProcessFigures during_attack;
    const auto attacked_start = Clock::now();
    // Bounded: the attackers give up after 30 seconds each, and every request has its time-out.
    for (long i = 0; (running.load() > 0 || i < 1000) && i < requests; ++i) {
        attacked.micros.push_back(page_request(home, get, 600000));
        if (i == 100) during_attack = figures_of(pid);
    }
    attacked.seconds = micros_since(attacked_start) / 1e6;
    attack_over = true;
    for (auto& client : clients) client.join();
    malformed.join();
    const double attack_seconds = micros_since(attack_start) / 1e6;
    const ProcessFigures after_attack = figures_of(pid);

    // Quiet again, to show the server is as it was.
    Latencies recovered;
    const auto recovered_start = Clock::now();
    for (int i = 0; i < 1000; ++i) recovered.micros.push_back(page_request(home, get, 10000));
    recovered.seconds = micros_since(recovered_start) / 1e6;
    const ProcessFigures at_end = figures_of(pid);

    std::printf("launcher %u, page GETs over loopback, one connection each\n", pid);
    print_phase("quiet", quiet);
    print_figures("after the first 1,000 requests", after_first_thousand);
    print_figures("after the last request", after_last);
    std::printf("under attack: %d slow clients (%d each of: %s; %s; %s; %s) for %.1f s, %ld malformed requests\n",
                attackers, attackers / 4, attack_name(Attack::idle), attack_name(Attack::drip_header),
                attack_name(Attack::half_header), attack_name(Attack::drip_body), attack_seconds, malformed_sent.load());
    print_phase("page GETs under attack", attacked);
    print_figures("during the attack", during_attack);
    print_figures("after the attack", after_attack);
    print_phase("quiet again", recovered);
    print_figures("at the end", at_end);
    std::printf("attackers answered: %d (must be 0); malformed requests served: %ld (must be 0)\n", answered.load(),
                malformed_answered_wrongly.load());
    std::printf("ratio p99 under attack / quiet: %.0f; req/s quiet / under attack: %.1f\n",
                attacked.at(0.99) / quiet.at(0.99), (quiet.micros.size() / quiet.seconds) /
                                                         (attacked.micros.size() / attacked.seconds));

    launcher.release_engine();
    return answered.load() == 0 && malformed_answered_wrongly.load() == 0 ? 0 : 1;
}
