#include "runtime/startup.h"

int main(int argc, char** argv) { return ps4::RunRuntime(argc, argv); }
