// Filled in below.
#include "tests/toolkit/x/x_env.h"
