// Brisk's controls. Part of the toolkit's public face: toolkit/brisk.h includes this.
#pragma once

#include "toolkit/brisk.h"
