// The window front end's sampler thread, its CSV log and its orderly ends.
// Part of the toolkit's public face: toolkit/brisk.h includes this.
#pragma once

#include "toolkit/brisk.h"
