// A local HTTPS server for tests on 127.0.0.1 only: a certificate authority and a server
// certificate made by the openssl command in a fresh temporary folder, and python3's http.server
// serving files from `files` behind TLS. It ends when stopped, when the test ends, or by itself
// after two minutes. Routes:
//   /files/NAME          the file NAME of `files` (404 when absent)
//   /hop/N/NAME          N redirects (302) down to /hop/0/NAME, which serves NAME
//   /plain/NAME          a redirect to the same file over plain http://
//   /slow/NAME           NAME after a pause of one second
#pragma once

#include <string>

#include <sys/types.h>

struct https_test_server {
    https_test_server() = default;
    ~https_test_server();
    https_test_server(const https_test_server&) = delete;
    https_test_server& operator=(const https_test_server&) = delete;

    // Makes the certificates and starts the server; false with a reason in *error.
    bool start(std::string* error);
    // Stops the server (the process this object started) and waits for it; the files stay.
    void stop();

    // "https://127.0.0.1:PORT" + path.
    std::string url(const std::string& path) const;
    // Writes a file the server serves; returns its path.
    std::string put(const std::string& name, const std::string& bytes) const;

    std::string folder;   // the temporary folder, removed by the destructor
    std::string files;    // folder + "/files"
    std::string ca_file;  // the authority's certificate (PEM)
    int port = 0;
    pid_t pid = -1;
};
