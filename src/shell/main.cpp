#include "shell/start_application.h"

int main(int argc, char** argv) { return velmora::shell::start_application(argc, argv); }
