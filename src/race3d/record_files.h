// The 3D record files in the data directory's "mesh3d" folder: Time Trial personal bests
// ("TOVA3PBS", 88 bytes), ghosts (validated replay streams with the magic "TOVA3GHO") and Grand
// Prix cup records ("TOVA3CUP", 128 bytes). Every file is keyed by its content: the key is spelled
// into the file name and stored again inside the file. Writes go to an exclusive private
// temporary that is synced and renamed over the target; a load never changes anything, and an
// update keeps a damaged file aside before its new record takes the name.
#pragma once

#include <cstddef>
#include <cstdint>

#include "race3d/mesh_replay.h"

enum orvane_mesh_store_status : uint32_t {
    ORVANE_MESH_STORE_OK = 0,
    ORVANE_MESH_STORE_NOT_FOUND = 1,
    ORVANE_MESH_STORE_INVALID = 2,
    ORVANE_MESH_STORE_INCOMPATIBLE = 3,
    ORVANE_MESH_STORE_IO_ERROR = 4,
};
const char* orvane_mesh_store_status_name(uint32_t status);
// The cup files share the codes; only their names differ.
const char* orvane_mesh_cup_store_status_name(uint32_t status);

constexpr uint32_t ORVANE_MESH_PERSONAL_BEST_SIZE = 88;
constexpr uint32_t ORVANE_MESH_CUP_RECORD_SIZE = 128;

struct orvane_mesh_personal_best {
    uint32_t total_ticks;     // 1..216,000
    uint32_t best_lap_ticks;  // 1..total_ticks
};

struct orvane_mesh_cup_key {
    uint32_t cup;
    uint32_t engine_class;  // 0..2
    uint32_t driver;
    uint32_t courses[4];  // non-zero, pairwise distinct, in cup order
    uint8_t content_digest[32];
};

struct orvane_mesh_cup_result {
    uint32_t rank;    // final cup place, 0 = first, 0..7
    uint32_t points;  // 0..252
    uint32_t course_ticks[4];
    uint32_t course_places[4];  // 0..3
};

int orvane_mesh_cup_key_valid(const orvane_mesh_cup_key* key);
int orvane_mesh_cup_result_valid(const orvane_mesh_cup_result* result);

// 1 with the path written (and the folder made, mode 0700), 0 refused.
int orvane_mesh_store_path(const char* data_dir, const orvane_mesh_compatibility* compatibility, int ghost,
                           char* out, size_t capacity);
int orvane_mesh_cup_store_path(const char* data_dir, const orvane_mesh_cup_key* key, char* out, size_t capacity);

uint32_t orvane_mesh_personal_best_load(const char* path, const orvane_mesh_compatibility* compatibility,
                                        orvane_mesh_personal_best* out);
// The updates and the ghost save below take the place of a damaged record: a file under the
// path that does not load for its key (invalid or incompatible; for the ghost, `damaged` set by
// the caller, who loaded it) is moved to the first free "<path>.bad[-n]" and the new record is
// written; when that write fails the file goes back. The name it was kept under goes to `kept`
// when given ("" when nothing was kept aside). A file that cannot be read is returned as io_error.
uint32_t orvane_mesh_personal_best_update(const char* path, const orvane_mesh_compatibility* compatibility,
                                          const orvane_mesh_personal_best* run, orvane_mesh_personal_best* best,
                                          uint32_t* improved, char* kept = nullptr, size_t kept_size = 0);
// On ok the bytes (from malloc) belong to the caller.
uint32_t orvane_mesh_ghost_load(const char* path, const orvane_mesh_compatibility* compatibility, uint8_t** out,
                                size_t* out_size);
uint32_t orvane_mesh_ghost_save(const char* path, const orvane_mesh_compatibility* compatibility,
                                const uint8_t* replay, size_t size, int damaged = 0, char* kept = nullptr,
                                size_t kept_size = 0);
uint32_t orvane_mesh_cup_store_load(const char* path, const orvane_mesh_cup_key* key, orvane_mesh_cup_result* out);
uint32_t orvane_mesh_cup_store_update(const char* path, const orvane_mesh_cup_key* key,
                                      const orvane_mesh_cup_result* result, orvane_mesh_cup_result* best,
                                      uint32_t* improved, char* kept = nullptr, size_t kept_size = 0);
