#include "startup/run.h"

int main(int argc, char** argv) { vantorell::run(argc, argv); }
