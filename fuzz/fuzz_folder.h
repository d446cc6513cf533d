// A scratch folder for the targets whose readers take paths: in memory where the machine has
// /dev/shm (a file made and removed per input costs microseconds there), else under /tmp.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <string>

inline const std::string& fuzz_folder(const char* name) {
    static std::string* path = [name] {
        struct stat st {};
        std::string pattern = stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) ? "/dev/shm/" : "/tmp/";
        pattern += name;
        pattern += "-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        return new std::string(pattern);
    }();
    return *path;
}
