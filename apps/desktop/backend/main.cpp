/*
 * Hands the command line to run_app, whose result becomes the exit status.
 */
#include "lifecycle/app_run.hpp"

int main(int argc, char** argv) { return vx::app::run_app(argc, argv); }
