/*
 * Passes all arguments, program name first, to run and returns its exit code.
 */
#include "run.hpp"

int main(int argc, char** argv) { return quillora::run({argv, argv + argc}); }
