/*
 * Hands the arguments to b64::Run and exits with its result.
 */
#include "app/driver.h"

int main(int argc, char** argv) { return b64::Run(argc, argv); }
