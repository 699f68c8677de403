/*
 * Hands the command line to tirk::run and exits with its result.
 */
#include "programa/run.hpp"

int main(int argc, char** argv) { return tirk::run(argc, argv); }
