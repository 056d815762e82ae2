/*
 * Hands the command-line arguments straight to tolvik::app::run, the program's entry point.
 */
#include "app/app.hpp"

int main(int argc, char** argv) { tolvik::app::run(argc, argv); }
