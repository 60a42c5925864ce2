#include "tests/xwin32/xtest.h"
