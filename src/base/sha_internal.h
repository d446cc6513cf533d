// Seams of the hash engine for its tests and benchmark; the program itself never calls these.
#pragma once

// The engine's code paths, fastest first; the engine runs the first one this CPU has.
enum tova_sha_path : int {
    TOVA_SHA_PATH_FASTEST = 0,       // whichever of the following comes first on this CPU
    TOVA_SHA_PATH_INSTRUCTIONS = 1,  // the CPU's SHA instructions (SHA-1 and SHA-256)
    TOVA_SHA_PATH_AVX2 = 2,          // SHA-256's schedule of two blocks at once in vector registers, BMI rounds
    TOVA_SHA_PATH_SSSE3 = 3,         // the schedule of one block at a time on SSSE3, plain rounds
    TOVA_SHA_PATH_PORTABLE = 4,      // plain C; SHA-1 also on the two vector paths
};

// 1 when this CPU can run `path`, else 0.
int tova_sha_path_available(int path);

// Makes every following hash run on `path` (one this CPU can run; any other means the fastest).
// Returns the previous setting.
int tova_sha_force_path(int path);
