/*
 * Hands the process arguments to tova_main and returns its result.
 */
#include "app/command_line.h"

int main(int argc, char** argv) {
    return tova_main(argc, argv);
}
