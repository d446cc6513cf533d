/*
 * Runs a local HTTPS server for tests as a python3 child process. Starting it makes a temporary
 * folder, has the openssl command create a test authority and a server certificate signed by it,
 * and spawns the script below. The child takes a free port and hands it back through a file that
 * the parent polls. The script reads files on each request, so a file put there later is served
 * without a restart. Stopping ends and reaps the child, and the destructor also removes the
 * folder.
 */
#include "support/https_server.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Under /hop the number counts redirects: /hop/2/a leads to /hop/1/a, then /hop/0/a, which serves
// the file. /plain redirects to an http URL on this same TLS port, and /slow answers after one
// second. The port file is written under another name and renamed, so the parent cannot read half
// a number. The timer shuts the server down after 120 seconds even if nobody stops it.
const char* const SERVER_SCRIPT = R"PY(
import http.server, os, ssl, sys, threading, time

root, cert, key, port_file = sys.argv[1:5]


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def serve(self, name):
        path = os.path.join(root, name)
        if "/" in name or name.startswith(".") or not os.path.isfile(path):
            self.send_error(404)
            return
        with open(path, "rb") as f:
            data = f.read()
        self.send_response(200)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def redirect(self, location):
        self.send_response(302)
        self.send_header("Location", location)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def do_GET(self):
        parts = self.path.split("/")[1:]
        if len(parts) == 2 and parts[0] == "files":
            return self.serve(parts[1])
        if len(parts) == 3 and parts[0] == "hop" and parts[1].isdigit():
            hops = int(parts[1])
            if hops > 0:
                return self.redirect("/hop/%d/%s" % (hops - 1, parts[2]))
            return self.serve(parts[2])
        if len(parts) == 2 and parts[0] == "plain":
            return self.redirect("http://127.0.0.1:%d/files/%s" % (self.server.server_address[1], parts[1]))
        if len(parts) == 2 and parts[0] == "slow":
            time.sleep(1.0)
            return self.serve(parts[1])
        self.send_error(404)


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
with open(port_file + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
os.rename(port_file + ".tmp", port_file)
threading.Timer(120, server.shutdown).start()
server.serve_forever()
)PY";

// The command's output is discarded, so the caller's own message is the only trace of a failure.
bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

}  // namespace

https_test_server::~https_test_server() {
    stop();
    if (!folder.empty()) {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
}

bool https_test_server::start(std::string* error) {
    std::string pattern = (std::filesystem::temp_directory_path() / "tova-https-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so `pattern` holds the real path afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
        *error = "cannot create a temporary folder";
        return false;
    }
    folder = pattern;
    files = folder + "/files";
    std::filesystem::create_directory(files);
    ca_file = folder + "/ca.pem";
    const std::string f = folder + "/";
    // Clients match an IP address against subjectAltName, so the common name alone would not do.
    write_file(f + "server.ext",
               "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
    // With -nodes the keys are stored unencrypted, so nothing stops to ask for a passphrase.
    const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    if (!run("openssl req -x509" + ec + " -keyout " + f + "ca.key -out " + ca_file +
             " -days 2 -subj /CN=tova-test-authority") ||
        !run("openssl req" + ec + " -keyout " + f + "server.key -out " + f + "server.csr -subj /CN=127.0.0.1") ||
        !run("openssl x509 -req -in " + f + "server.csr -CA " + ca_file + " -CAkey " + f + "ca.key -CAcreateserial -out " +
             f + "server.pem -days 2 -extfile " + f + "server.ext")) {
        *error = "the openssl command could not make the test certificates";
        return false;
    }
    write_file(f + "server.py", SERVER_SCRIPT);
    const std::string script = f + "server.py", cert = f + "server.pem", key = f + "server.key",
                      port_file = f + "port";
    // The order must match the script's unpacking of sys.argv: root, cert, key, port file.
    const char* argv[] = {"python3", script.c_str(), files.c_str(), cert.c_str(), key.c_str(), port_file.c_str(),
                          nullptr};
    if (posix_spawnp(&pid, "python3", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) {
        // After a failed spawn the pid is unspecified; -1 makes stop() do nothing.
        pid = -1;
        *error = "cannot start python3";
        return false;
    }
    for (int i = 0; i < 200; ++i) {  // ten seconds at most
        std::ifstream in(port_file);
        // Until the child has renamed its port file the read fails and polling goes on.
        if (in >> port && port > 0) return true;
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            // waitpid has already reaped the child, so its id must not be signalled later by
            // stop().
            pid = -1;
            *error = "the python3 HTTPS server ended at start";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    *error = "the python3 HTTPS server did not start";
    stop();
    return false;
}

void https_test_server::stop() {
    // This makes repeated calls harmless and keeps 0 and -1 away from kill, where they address
    // whole groups of processes.
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    int status = 0;
    // Waits without a time limit until the child has ended, so no zombie remains.
    waitpid(pid, &status, 0);
    pid = -1;
}

std::string https_test_server::url(const std::string& path) const {
    // The port is known only once start() has returned true.
    return "https://127.0.0.1:" + std::to_string(port) + path;
}

// Needs a successful start(), which sets `files`. An existing file of that name is replaced, and
// the result is served as /files/ plus the name.
std::string https_test_server::put(const std::string& name, const std::string& bytes) const {
    write_file(files + "/" + name, bytes);
    return files + "/" + name;
}
