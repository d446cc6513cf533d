// The stored best result of a 3D cup, read through the race engine's cup store: the key names the
// record file and must match the one stored inside it.
#include <cstring>

#include "base/message.h"
#include "host3d/course_host_internal.h"
#include "race3d/record_files.h"

namespace host3d {

int cup_best_load(const char* data_dir, const cup_best_key* key, uint32_t* rank, uint32_t* points, char* message,
                  size_t message_size) {
    if (data_dir == nullptr || key == nullptr || rank == nullptr || points == nullptr) {
        tova_message(message, message_size, "3D cup record: missing argument");
        return ORVANE_MESH_STORE_INVALID;
    }
    orvane_mesh_cup_key k{};
    k.cup = key->cup_id;
    k.engine_class = key->engine_class;
    k.driver = key->driver;
    std::memcpy(k.courses, key->course_ids, sizeof k.courses);
    std::memcpy(k.content_digest, key->content_digest, sizeof k.content_digest);
    char path[4096];
    if (!orvane_mesh_cup_store_path(data_dir, &k, path, sizeof path)) {
        tova_message(message, message_size, "3D cup record: no record path for cup=%u", key->cup_id);
        return ORVANE_MESH_STORE_IO_ERROR;
    }
    orvane_mesh_cup_result best{};
    const uint32_t s = orvane_mesh_cup_store_load(path, &k, &best);
    if (s != ORVANE_MESH_STORE_OK) {
        tova_message(message, message_size, "3D cup record cup=%u: %s", key->cup_id,
                     orvane_mesh_cup_store_status_name(s));
        return static_cast<int>(s);
    }
    *rank = best.rank;
    *points = best.points;
    return 0;
}

}  // namespace host3d
