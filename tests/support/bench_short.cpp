/*
 * Checks the environment anew on each call; even "00" or "false" turns it on.
 */
#include "support/bench_short.h"

#include <cstdlib>
#include <cstring>

bool bench_short() {
    const char* value = std::getenv("TOVA_BENCH_SHORT");
    return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
}
