// Home page GET over loopback, one request per connection (Connection: close): the home
// server against nginx serving the same bytes with the same header lines, measured in the same
// run, interleaved round by round, with one client and with 16 concurrent clients. Also the
// cost of rendering the page in place, and of each part of the render.
//
//   build/linux/bin/home_server_bench [requests-per-round] [rounds]
//
// Then stored page documents of 1, 72, 250 and 500 KB, signed with a key made for the run,
// which the home server reads and verifies for every request: the server process's CPU time
// per request (its threads' run time, from /proc) and page faults per request, against one
// Ed25519 check of that document plus the built-in page's own CPU per request, and its rate
// against nginx serving the page it renders. Then how a render's cost grows with the number of
// quick links.
//
// Both servers run in processes of their own, so the client shares a process with neither:
// the home server is this program started again as `home_server_bench serve PROFILE PORT
// STOP-FILE` (it serves until STOP-FILE exists), nginx is Debian's /usr/sbin/nginx with a
// configuration of the bench's own in a temporary folder, one worker, on a free loopback port.

#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "accounts/identity.h"
#include "accounts/vault.h"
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
#include "tools/page_signer/page_signing.h"
#include "updates/page_document.h"
#include "updates/page_document_reader.h"

using namespace malvora;

namespace {

const std::string kToken = "5f0c1d2e3a4b59687766554433221100";

// Set once the home server and nginx have been started: a failure afterwards stops them
// (through the stop file, and nginx's quit signal) rather than leaving them running.
std::string stop_file_to_write;
std::string nginx_dir_to_quit;

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "home_server_bench: %s\n", what.c_str());
    if (!stop_file_to_write.empty()) (void)platform::write_file(stop_file_to_write, "");
    if (!nginx_dir_to_quit.empty()) test_support::quit_nginx(nginx_dir_to_quit);
    std::exit(1);
}

// The value, or the end of the benchmark with `what` and the error.
template <class T>
T or_fail(Result<T> result, const std::string& what) {
    if (!result) fail(what + ": " + result.error().text());
    return std::move(*result);
}

// One request on a fresh connection; everything received until the server closed.
std::string fetch(std::uint16_t port, const std::string& request) {
    auto reply = test_support::exchange_with(port, request, 5000);
    return reply ? std::move(*reply) : std::string();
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
    double max_us = 0;
    std::size_t failures = 0;
};

// What a batch of clients saw: the latency of every request, from connect to the server's
// close, and the wall time of the whole batch.
struct Samples {
    std::vector<double> latencies_us;
    double seconds = 0;
    std::size_t failures = 0;
};

// `count` requests from `clients` concurrent clients, each sending its share one after another.
void run(std::uint16_t port, const std::string& request, std::size_t expected_size, std::size_t count,
         std::size_t clients, Samples& samples) {
    std::vector<Samples> per_client(clients);
    const auto client = [&](std::size_t k) {
        for (std::size_t i = k; i < count; i += clients) {
            const auto t0 = Clock::now();
            const std::string reply = fetch(port, request);
            const auto t1 = Clock::now();
            if (reply.size() != expected_size) ++per_client[k].failures;
            per_client[k].latencies_us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        }
    };
    const auto start = Clock::now();
    if (clients == 1) {
        client(0);
    } else {
        std::vector<std::thread> threads;
        for (std::size_t k = 0; k < clients; ++k) threads.emplace_back(client, k);
        for (auto& thread : threads) thread.join();
    }
    samples.seconds += std::chrono::duration<double>(Clock::now() - start).count();
    for (const Samples& one : per_client) {
        samples.latencies_us.insert(samples.latencies_us.end(), one.latencies_us.begin(), one.latencies_us.end());
        samples.failures += one.failures;
    }
}

Figures summarise(Samples samples) {
    Figures f;
    auto& latencies_us = samples.latencies_us;
    std::sort(latencies_us.begin(), latencies_us.end());
    const auto at = [&](double q) { return latencies_us[static_cast<std::size_t>(q * (latencies_us.size() - 1))]; };
    f.per_second = static_cast<double>(latencies_us.size()) / samples.seconds;
    f.p50_us = at(0.50);
    f.p99_us = at(0.99);
    f.max_us = latencies_us.back();
    f.failures = samples.failures;
    return f;
}

double time_per_call_us(std::size_t count, const auto& call) {
    const auto start = Clock::now();
    for (std::size_t i = 0; i < count; ++i) call();
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / static_cast<double>(count);
}

// The home server as start-up builds it, over the profile `profile`: a guest, both flags on,
// no Google client.
ServerContext bench_context(const std::string& profile) {
    ServerContext context{Profile(profile)};
    context.launch_instant = Clock::now();
    context.google.started_at = Clock::now();
    context.home_path = "/inicio/" + kToken;
    return context;
}

// `home_server_bench serve PROFILE PORT STOP-FILE PAGE-KEY`: the home server's accept loop on
// 127.0.0.1:PORT until STOP-FILE exists (checked every 50 ms, for at most an hour), trusting
// page documents signed for PAGE-KEY (64 hexadecimal digits), the key of the bench's run.
[[noreturn]] void serve(const std::string& profile, std::uint16_t port, const std::string& stop_file,
                        const std::string& page_key) {
    ServerContext context = bench_context(profile);
    const auto key = page_signing::parse_public_key(page_key);
    if (!key) fail("serve: not a public key: " + page_key);
    context.channel_key = *key;
    auto listener = platform::Listener::bind_loopback(port, 128);
    if (!listener) fail("bind: " + listener.error().text());
    context.expected_host = "127.0.0.1:" + std::to_string(port);
    context.listener = std::move(*listener);
    // As in the launcher, the server thread is never stopped: the process ends under it.
    // (Closing the listener from this thread would race with the accept on the other.)
    std::thread([&context] { serve_connections(context); }).detach();
    for (int i = 0; i < 72000 && !platform::file_exists(stop_file); ++i) platform::sleep_ms(50);
    std::fflush(stdout);
    std::_Exit(0);
}

void print_figures(const char* name, const Figures& f) {
    std::printf("%-12s %12.0f %10.3f %10.3f %10.3f %9zu\n", name, f.per_second, f.p50_us / 1000, f.p99_us / 1000,
                f.max_us / 1000, f.failures);
}

// Rounds of `per_round` requests from `clients` clients, taken in turn (many short rounds by
// default) so that drift of the machine hits both servers alike; prints the figures and the
// ratios.
void compare(std::size_t clients, std::size_t rounds, std::size_t per_round, std::uint16_t ours,
             const std::string& our_request, std::size_t our_size, std::uint16_t theirs,
             const std::string& their_request, std::size_t their_size) {
    Samples our_samples, their_samples, warm_up;
    run(ours, our_request, our_size, 200, clients, warm_up);
    run(theirs, their_request, their_size, 200, clients, warm_up);
    for (std::size_t r = 0; r < rounds; ++r) {
        run(ours, our_request, our_size, per_round, clients, our_samples);
        run(theirs, their_request, their_size, per_round, clients, their_samples);
    }
    const Figures a = summarise(std::move(our_samples)), b = summarise(std::move(their_samples));
    std::printf("\n%zu client%s, %zu rounds x %zu requests each\n", clients, clients == 1 ? "" : "s (each sequential)",
                rounds, per_round);
    std::printf("%-12s %12s %10s %10s %10s %9s\n", "", "requests/s", "p50 ms", "p99 ms", "max ms", "failures");
    print_figures("home server", a);
    print_figures("nginx", b);
    std::printf("ratio home server / nginx: requests/s %.2f, p50 %.2f, p99 %.2f\n", a.per_second / b.per_second,
                a.p50_us / b.p50_us, a.p99_us / b.p99_us);
}

// The render and each of its parts, on this thread with a context of its own.
// The peer of the placement in pieces: the page copied once with the native state in place of
// its first placeholder.
std::string place_native_state(std::string_view page, std::string_view native_text) {
    const std::size_t at = page.find(kPageNativePlaceholder);
    if (at == std::string_view::npos) return std::string(page);
    std::string placed;
    placed.reserve(page.size() - kPageNativePlaceholder.size() + native_text.size());
    placed.append(page.substr(0, at)).append(native_text).append(page.substr(at + kPageNativePlaceholder.size()));
    return placed;
}

void render_parts(const std::string& profile, std::size_t page_size) {
    ServerContext context = bench_context(profile);
    constexpr std::size_t kCalls = 2000;
    std::string sink;
    std::size_t sink_size = 0;
    std::printf("\nrender of the built-in page (%zu bytes), us per call:\n", page_size);
    (void)time_per_call_us(200, [&] { sink = render_home_page_pieces(context).value().text(); });  // warm-up
    const double render_us = time_per_call_us(kCalls, [&] { sink_size += render_home_page_pieces(context).value().pieces()[1].size(); });
    std::printf("  %-44s %7.1f\n", "render_home_page_pieces (whole, as sent)", render_us);
    const double page_us = time_per_call_us(kCalls, [&] { sink_size += load_current_page(context.profile()).html().size(); });
    std::printf("  %-44s %7.1f\n", "load_current_page", page_us);
    const double channel_us = time_per_call_us(kCalls, [&] { sink = read_channel_status(context.profile()); });
    std::printf("  %-44s %7.1f\n", "read_channel_status (estado.txt)", channel_us);
    const double identity_us = time_per_call_us(kCalls, [&] { sink_size += read_identity(context.accounts).size(); });
    std::printf("  %-44s %7.1f\n", "read_identity", identity_us);
    const double prefs_us = time_per_call_us(kCalls, [&] { sink_size += load_preferences(context.accounts).value().size(); });
    std::printf("  %-44s %7.1f\n", "load_preferences (inicio.json)", prefs_us);
    const double state_us = time_per_call_us(kCalls, [&] { sink_size += build_native_state(context, 500).value().size(); });
    std::printf("  %-44s %7.1f\n", "build_native_state (the files above and more)", state_us);
    const Json state = build_native_state(context, 500).value();
    const double json_us = time_per_call_us(kCalls, [&] { sink = script_safe_json(state); });
    std::printf("  %-44s %7.1f\n", "script_safe_json (the JSON text)", json_us);
    const std::string native = script_safe_json(state);
    const double split_us = time_per_call_us(kCalls, [&] {
        sink_size += RenderedPage(CurrentPage{kBuiltinPageRevision, std::nullopt}, native).pieces()[0].size();
    });
    std::printf("  %-44s %7.1f\n", "placement in pieces (what the reply sends)", split_us);
    const CurrentPage page = load_current_page(context.profile());
    const double place_us = time_per_call_us(kCalls, [&] { sink = place_native_state(page.html(), native); });
    std::printf("  %-44s %7.1f\n", "placement as one copy of the page", place_us);
    // The same in a page of the largest stored size (500,000 bytes, placeholder near the end
    // of the script as in the real page).
    std::string big(500000, 'x');
    big.replace(big.size() - 40000, kPageNativePlaceholder.size(), kPageNativePlaceholder);
    // In pieces the placement is the search for the placeholder; the page is not copied.
    const double big_split_us = time_per_call_us(kCalls, [&] { sink_size += std::string_view(big).find(kPageNativePlaceholder); });
    std::printf("  %-44s %7.1f\n", "500,000-byte page: placement in pieces", big_split_us);
    const double big_us = time_per_call_us(kCalls, [&] { sink = place_native_state(big, native); });
    std::printf("  %-44s %7.1f\n", "500,000-byte page: placement as one copy", big_us);
    if (sink_size == 0) std::printf("(nothing rendered)\n");
}


double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// What the kernel has counted for the process `pid` so far: the run time of its threads
// (nanoseconds, /proc/PID/task/*/schedstat) and its minor page faults (/proc/PID/stat).
struct ProcessCost {
    double cpu_us = 0;
    double minor_faults = 0;
};

ProcessCost process_cost(std::uint32_t pid) {
    ProcessCost cost;
    const std::string proc = "/proc/" + std::to_string(pid);
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(proc + "/task", error)) {
        auto text = platform::read_file(task.path().string() + "/schedstat");
        if (text) cost.cpu_us += std::strtod(text->c_str(), nullptr) / 1000.0;
    }
    auto stat = platform::read_file(proc + "/stat");
    if (!stat) fail("cannot read " + proc + "/stat");
    // After the command's name in parentheses: state, ppid, pgrp, session, tty, tpgid, flags,
    // minflt.
    std::size_t at = stat->rfind(')');
    for (int field = 0; field < 8 && at != std::string::npos; ++field) at = stat->find(' ', at + 1);
    if (at == std::string::npos) fail("cannot read the page faults in " + proc + "/stat");
    cost.minor_faults = std::strtod(stat->c_str() + at + 1, nullptr);
    return cost;
}

// The first process whose parent is `pid` (nginx's one worker under its master), or 0.
std::uint32_t child_of(std::uint32_t pid) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        auto stat = platform::read_file(entry.path().string() + "/stat");
        if (!stat) continue;
        // After the command's name in parentheses: state, then the parent's id.
        const std::size_t at = stat->rfind(')');
        if (at == std::string::npos || at + 4 >= stat->size()) continue;
        if (std::strtoul(stat->c_str() + at + 4, nullptr, 10) == pid) return static_cast<std::uint32_t>(std::stoul(name));
    }
    return 0;
}

// A page text of about `size` bytes that holds the placeholder: a script element, then the
// built-in page over and over, so that the document escapes as much as a real page does.
std::string page_text_of(std::size_t size) {
    std::string html = "<!doctype html><script>const native=/*NATIVE*/null;</script>";
    const std::string_view builtin = builtin_page();
    while (html.size() < size) html.append(builtin.substr(0, size - html.size()));
    return html;
}

// A signed document of at most `size` bytes and within 1 % of it.
std::string document_of_size(std::size_t size, const page_signing::SigningKey& key) {
    // The escapes make a document some 10 % longer than its page.
    std::size_t html_size = size * 9 / 10;
    for (int attempt = 0; attempt < 20; ++attempt) {
        auto document = page_signing::sign_page_document(page_text_of(html_size), 777, key);
        if (!document) fail("cannot sign a stored page: " + document.error().text());
        if (document->size() <= size && document->size() * 100 >= size * 99) return std::move(*document);
        const double scale = static_cast<double>(size) / static_cast<double>(document->size());
        html_size = static_cast<std::size_t>(static_cast<double>(html_size) * scale * 0.999);
    }
    fail("cannot make a stored page of " + std::to_string(size) + " bytes");
}

// Stored page documents of growing size against the built-in page, taken in turn round by
// round: the server's CPU time and page faults per request, one Ed25519 check of each
// document in this process, and the rate of each page against nginx serving it.
void stored_pages(const std::string& profile, const page_signing::SigningKey& key, std::uint16_t ours,
                  const std::string& our_request, std::uint16_t theirs, const std::string& their_request,
                  const std::string& nginx_file, std::uint32_t server_pid, std::uint32_t nginx_pid,
                  std::size_t rounds) {
    const std::uint32_t nginx_worker = child_of(nginx_pid);
    if (nginx_worker == 0) fail("nginx's worker process was not found");
    struct Setup {
        std::string name;
        std::string document;  // empty: the built-in page
        std::string page;      // the page the home server renders (nginx serves it)
        std::size_t reply_size = 0, their_reply_size = 0;
        std::string signed_message;
        PageSignature signature{};
        std::vector<double> cpu_us, faults, check_us, ours_per_s, theirs_per_s, their_cpu_us;
    };
    const PagePublicKey public_key = key.public_key();
    const std::string stored_path = platform::join_path(profile, kStoredPageFile);
    std::vector<Setup> setups(5);
    setups[0].name = "built-in";
    const std::size_t sizes[] = {1000, 72000, 250000, kMaxPageDocumentBytes};
    for (std::size_t i = 0; i < 4; ++i) {
        Setup& setup = setups[i + 1];
        setup.document = document_of_size(sizes[i], key);
        setup.name = std::to_string((sizes[i] + 500) / 1000) + " KB";
        const auto verified = parse_page_document(setup.document, public_key);
        if (!verified) fail("a stored page of the run does not verify");
        setup.signed_message = page_signed_message(verified->version, verified->html);
        const auto fields = read_page_fields(setup.document);
        if (!fields || !from_hex(fields->sig, setup.signature)) fail("no signature in a stored page");
    }
    // Each setup once, to learn the page it renders and its reply sizes.
    const auto install = [&](const Setup& setup) {
        if (setup.document.empty()) (void)platform::remove_file(stored_path);
        else if (!platform::write_file(stored_path, setup.document)) fail("cannot write the stored page");
    };
    for (Setup& setup : setups) {
        install(setup);
        const std::string reply = fetch(ours, our_request);
        setup.page = body_of(reply);
        setup.reply_size = reply.size();
        const bool stored = setup.page.find("\"version\":777") != std::string::npos;
        if (stored == setup.document.empty()) fail("the home server did not serve the page of " + setup.name);
        (void)platform::write_file(nginx_file, setup.page);
        const std::string their_reply = fetch(theirs, their_request);
        if (body_of(their_reply) != setup.page) fail("nginx did not serve the page of " + setup.name);
        setup.their_reply_size = their_reply.size();
    }
    // Requests per block: about the same time for every setup (a 500 KB page costs some 20
    // times what the built-in page does).
    const auto requests_for = [](const Setup& setup) -> std::size_t {
        return setup.document.size() > 100000 ? 100 : 400;
    };
    for (std::size_t round = 0; round < rounds; ++round) {
        for (Setup& setup : setups) {
            install(setup);
            (void)platform::write_file(nginx_file, setup.page);
            const std::size_t count = requests_for(setup);
            Samples warm_up, our_samples, their_samples;
            run(ours, our_request, setup.reply_size, 20, 1, warm_up);
            const ProcessCost before = process_cost(server_pid);
            run(ours, our_request, setup.reply_size, count, 1, our_samples);
            const ProcessCost after = process_cost(server_pid);
            if (our_samples.failures > 0) fail("the home server failed requests for the page of " + setup.name);
            setup.cpu_us.push_back((after.cpu_us - before.cpu_us) / static_cast<double>(count));
            setup.faults.push_back((after.minor_faults - before.minor_faults) / static_cast<double>(count));
            setup.ours_per_s.push_back(static_cast<double>(count) / our_samples.seconds);
            run(theirs, their_request, setup.their_reply_size, 20, 1, warm_up);
            const ProcessCost their_before = process_cost(nginx_worker);
            run(theirs, their_request, setup.their_reply_size, count, 1, their_samples);
            const ProcessCost their_after = process_cost(nginx_worker);
            setup.theirs_per_s.push_back(static_cast<double>(count) / their_samples.seconds);
            setup.their_cpu_us.push_back((their_after.cpu_us - their_before.cpu_us) / static_cast<double>(count));
            if (!setup.signed_message.empty()) {
                std::size_t good = 0;
                setup.check_us.push_back(time_per_call_us(20, [&] {
                    good += crypto_sign_verify_detached(setup.signature.data(),
                                                        reinterpret_cast<const unsigned char*>(setup.signed_message.data()),
                                                        setup.signed_message.size(), public_key.data()) == 0;
                }));
                if (good != 20) fail("the signature of " + setup.name + " does not verify");
            }
        }
    }
    install(setups[0]);
    const double builtin_cpu = median(setups[0].cpu_us);
    std::printf("\nstored page documents, one client, medians of %zu rounds taken in turn\n", rounds);
    std::printf("(CPU: the home server process's run time per request; check: one Ed25519 verification of the\n"
                " document's signed message in this process; goal: CPU within 1.25x of check + built-in CPU)\n");
    std::printf("%-9s %9s %11s %11s %11s %7s %11s %11s %11s %11s\n", "page", "document", "CPU us/req", "faults/req",
                "check us", "ratio", "nginx CPU", "ours req/s", "nginx req/s", "ours/nginx");
    for (const Setup& setup : setups) {
        const double cpu = median(setup.cpu_us), faults = median(setup.faults);
        const double ours_rate = median(setup.ours_per_s), their_rate = median(setup.theirs_per_s);
        if (setup.document.empty()) {
            std::printf("%-9s %9s %11.1f %11.2f %11s %7s %11.1f %11.0f %11.0f %11.2f\n", setup.name.c_str(), "-", cpu, faults,
                        "-", "-", median(setup.their_cpu_us), ours_rate, their_rate, ours_rate / their_rate);
            continue;
        }
        const double check = median(setup.check_us);
        std::printf("%-9s %9zu %11.1f %11.2f %11.1f %7.2f %11.1f %11.0f %11.0f %11.2f\n", setup.name.c_str(),
                    setup.document.size(), cpu, faults, check, cpu / (check + builtin_cpu), median(setup.their_cpu_us),
                    ours_rate, their_rate, ours_rate / their_rate);
    }
    // How the cost beyond the check grows with the document: per KB between the sizes.
    std::printf("CPU beyond the check and the built-in page, per KB of document:");
    for (std::size_t i = 1; i < setups.size(); ++i) {
        const double extra = median(setups[i].cpu_us) - median(setups[i].check_us) - builtin_cpu;
        std::printf("  %s %.2f us", setups[i].name.c_str(), extra / (static_cast<double>(setups[i].document.size()) / 1000));
    }
    std::printf("\n");
}

// How a render's cost grows with the number of quick links in the guest preferences: the
// render in this process, medians of rounds taken in turn.
void quick_links_growth(const std::string& profile, std::size_t rounds) {
    ServerContext context = bench_context(profile);
    const std::string settings = platform::join_path(profile, kSettingsFile);
    const std::size_t counts[] = {0, 50, 100, 200};
    std::vector<std::string> files;
    for (const std::size_t count : counts) {
        Json links = Json::array();
        for (std::size_t i = 0; i < count; ++i)
            links.push_back({{"name", "Sitio " + std::to_string(i)}, {"url", "https://sitio" + std::to_string(i) + ".example.org/"}});
        files.push_back(to_compact_json(Json{{"eco", true}, {"engine", "ddg"}, {"links", links}, {"shield", true}}));
    }
    std::vector<std::vector<double>> times(std::size(counts));
    std::size_t sink = 0;
    for (std::size_t round = 0; round < rounds; ++round) {
        for (std::size_t i = 0; i < std::size(counts); ++i) {
            if (!platform::write_file(settings, files[i])) fail("cannot write inicio.json");
            (void)time_per_call_us(50, [&] { sink += render_home_page_pieces(context).value().pieces()[1].size(); });
            times[i].push_back(time_per_call_us(500, [&] { sink += render_home_page_pieces(context).value().pieces()[1].size(); }));
        }
    }
    (void)platform::write_file(settings, files[0]);
    std::printf("\nrender of the built-in page against the number of quick links, medians of %zu rounds:\n", rounds);
    const double base = median(times[0]);
    for (std::size_t i = 0; i < std::size(counts); ++i) {
        const double t = median(times[i]);
        std::printf("  %3zu links (inicio.json %5zu bytes): %7.1f us", counts[i], files[i].size(), t);
        if (counts[i] > 0) std::printf("   %.3f us a link over none", (t - base) / static_cast<double>(counts[i]));
        if (i >= 2)
            std::printf("   %.3f us a link from %zu to %zu", (t - median(times[i - 1])) / static_cast<double>(counts[i] - counts[i - 1]),
                        counts[i - 1], counts[i]);
        std::printf("\n");
    }
    if (sink == 0) std::printf("(nothing rendered)\n");
}
}  // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::string(argv[1]) == "serve")
        serve(argv[2], static_cast<std::uint16_t>(std::strtoul(argv[3], nullptr, 10)), argv[4], argv[5]);
    const std::size_t per_round = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 300;
    const std::size_t rounds = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 20;
    if (per_round == 0 || rounds == 0) fail("usage: home_server_bench [requests-per-round] [rounds]");
    if (!platform::file_exists(test_support::kNginx)) fail("nginx is missing: run scripts/setup");
    const std::string dir = or_fail(bench::fresh_directory("malvora-bench-"), "scratch folder");

    // The home server's profile: a guest with a small inicio.json and a channel status.
    const std::string profile = platform::join_path(dir, "profile");
    (void)platform::create_directories(profile);
    (void)platform::write_file(platform::join_path(profile, kSettingsFile),
                               R"({"engine":"ddg","links":[{"name":"Wikipedia","url":"https://es.wikipedia.org/"}],"eco":true,"shield":true})");
    (void)platform::write_file(platform::join_path(profile, kChannelStatusFile), "Canal verificado");

    auto self = platform::own_executable_path();
    if (!self) fail("own path: " + self.error().text());
    const std::uint16_t ours = or_fail(test_support::free_loopback_port(), "free port");
    const std::string stop_file = platform::join_path(dir, "stop");
    platform::ProcessSpec serve_command;
    serve_command.program = *self;
    // Stored page documents of this run are signed with a key made for it.
    const page_signing::SigningKey page_key = page_signing::SigningKey::generate();
    const PagePublicKey public_key = page_key.public_key();
    serve_command.args = {"serve", profile, std::to_string(ours), stop_file, to_hex(public_key.data(), public_key.size())};
    auto server = platform::start_process(serve_command);
    if (!server) fail("cannot start the home server: " + server.error().text());
    stop_file_to_write = stop_file;
    const std::string our_request = get_request("127.0.0.1:" + std::to_string(ours));
    std::string our_reply;
    for (int i = 0; i < 100 && our_reply.empty(); ++i) {
        platform::sleep_ms(20);
        our_reply = fetch(ours, our_request);
    }
    const std::string page = body_of(our_reply);
    if (page.empty()) fail("the home server did not serve the page");

    // nginx serves the very same page bytes.
    const std::uint16_t theirs = or_fail(test_support::free_loopback_port(), "free port");
    (void)platform::create_directories(dir + "/www/inicio");
    (void)platform::write_file(dir + "/www/inicio/" + kToken, page);
    (void)platform::write_file(dir + "/nginx.conf", test_support::nginx_config(dir, theirs));
    platform::Process nginx = or_fail(test_support::run_nginx(dir, {"-g", "daemon off;"}), "cannot start nginx");
    nginx_dir_to_quit = dir;
    const std::string their_request = get_request("127.0.0.1:" + std::to_string(theirs));
    std::string their_reply;
    for (int i = 0; i < 100 && their_reply.empty(); ++i) {
        platform::sleep_ms(50);
        their_reply = fetch(theirs, their_request);
    }
    if (body_of(their_reply) != page) fail("nginx did not serve the same page (see " + dir + "/error.log)");

    std::printf("Home page GET over loopback, Connection: close; each server in a process of its own\n");
    std::printf("reply: %zu bytes (home server), %zu bytes (nginx); body %zu bytes, identical\n", our_reply.size(),
                their_reply.size(), page.size());
    const std::vector<std::string> our_lines = header_lines(our_reply), their_lines = header_lines(their_reply);
    for (const auto& line : their_lines)
        if (std::find(our_lines.begin(), our_lines.end(), line) == our_lines.end())
            std::printf("  nginx only:  %s\n", line.c_str());
    for (const auto& line : our_lines)
        if (std::find(their_lines.begin(), their_lines.end(), line) == their_lines.end())
            std::printf("  server only: %s\n", line.c_str());

    compare(1, rounds, per_round, ours, our_request, our_reply.size(), theirs, their_request, their_reply.size());
    // The home server still serves one connection at a time; the others wait in its backlog.
    compare(16, rounds, per_round, ours, our_request, our_reply.size(), theirs, their_request, their_reply.size());

    stored_pages(profile, page_key, ours, our_request, theirs, their_request, dir + "/www/inicio/" + kToken,
                 server->id(), nginx.id(), std::max<std::size_t>(rounds / 2, 3));
    (void)platform::write_file(dir + "/www/inicio/" + kToken, page);

    render_parts(profile, page.size());
    quick_links_growth(profile, std::max<std::size_t>(rounds / 2, 3));

    // Stop nginx through its own signal, then the home server through its stop file.
    nginx_dir_to_quit.clear();
    test_support::quit_nginx(dir, &nginx);
    (void)platform::write_file(stop_file, "");
    (void)server->wait();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return 0;
}
