/*
 * Passes the command line unchanged to runMain, whose result becomes the exit status.
 */
#include "commands/cli.h"

int main(int argc, char** argv) { return runMain(argc, argv); }
