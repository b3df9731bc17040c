#include "tests/nginx_peer.h"

#include "platform/sockets.h"

namespace malvora::test_support {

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

Result<std::uint16_t> free_loopback_port() {
    auto probe = platform::Listener::bind_loopback(0, 1);
    if (!probe) return probe.error();
    return probe->local_port();  // closed on return; the caller binds it next
}

Result<platform::Process> run_nginx(const std::string& dir, const std::vector<std::string>& args) {
    platform::ProcessSpec command;
    command.program = kNginx;
    command.args = {"-e", dir + "/error.log", "-p", dir, "-c", dir + "/nginx.conf"};
    command.args.insert(command.args.end(), args.begin(), args.end());
    command.stderr_path = dir + "/stderr.txt";
    return platform::start_process(command);
}

void quit_nginx(const std::string& dir, platform::Process* serving) {
    auto quit = run_nginx(dir, {"-s", "quit"});
    if (quit) (void)quit->wait();
    if (serving) (void)serving->wait();
}

}  // namespace malvora::test_support
