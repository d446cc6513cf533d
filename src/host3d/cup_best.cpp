// The stored best result of a 3D cup. The cup record files are read by the race engine's store;
// until this build holds it the reader answers that the records are not available, and the
// selector simply shows no best-result line.
#include "base/message.h"
#include "host3d/course_host_internal.h"

namespace host3d {

int cup_best_load(const char* data_dir, const cup_best_key* key, uint32_t* rank, uint32_t* points, char* message,
                  size_t message_size) {
    tova_message(message, message_size, "3D cup records are not available in this build");
    return 4;
}

}  // namespace host3d
