// The app module: `main`, the command line and its exit codes (the section export commands are
// offered the command line first; this header), and the first run (`first_run`). The game shell is
// src/shell, the developer runs src/devruns.
//
// The program's entry: decides from the command line which kind of run this is (an import or
// section export handled elsewhere, an ordinary start with or without a first run, a developer
// command, or a usage error) and returns the process exit code.
#pragma once

// `main` is only this call.
int tova_main(int argc, char** argv);

// The numeric operand rule: the whole word is a number (decimal, "0x" hexadecimal or
// leading-zero octal; leading blanks and one "+" allowed) in 1 to 4294967295. 1 with the value.
int parse_id(const char* word, unsigned* value);
